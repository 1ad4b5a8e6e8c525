#include "shacl/common/shape_pattern.h"

#include "xsd/xpath_regex.h"

namespace quarn::shacl {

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
  std::string body = extended ? xsd::strip_pattern_whitespace(pattern) : std::string(pattern);
  if (multi_line) body = "(?m)" + body;
  auto regex = std::make_shared<const RE2>(body, options);
  if (!regex->ok()) return std::unexpected(regex->error());
  return regex;
}

}  // namespace quarn::shacl
