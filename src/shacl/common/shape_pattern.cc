#include "shacl/common/shape_pattern.h"

namespace quarn::shacl {
namespace {

// Removes whitespace outside character classes (the x flag).
std::string strip_whitespace(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      out += c;
      out += pattern[++i];
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    if (!in_class && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
    out += c;
  }
  return out;
}

}  // namespace

std::expected<std::shared_ptr<const RE2>, std::string> compile_shape_pattern(
    std::string_view pattern, std::string_view flags) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(PATTERN_MEMORY_LIMIT);
  bool extended = false;
  bool multi_line = false;
  for (char f : flags) {
    switch (f) {
      case 'i': options.set_case_sensitive(false); break;
      case 'm': multi_line = true; break;
      case 's': options.set_dot_nl(true); break;
      case 'x': extended = true; break;
      default: break;
    }
  }
  std::string body = extended ? strip_whitespace(pattern) : std::string(pattern);
  if (multi_line) body = "(?m)" + body;
  auto regex = std::make_shared<const RE2>(body, options);
  if (!regex->ok()) return std::unexpected(regex->error());
  return regex;
}

}  // namespace quarn::shacl
