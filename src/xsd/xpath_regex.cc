#include "xsd/xpath_regex.h"

namespace quarn::xsd {

namespace {

constexpr std::size_t kCacheLimit = 1024;

}  // namespace

std::string strip_pattern_whitespace(std::string_view pattern) {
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

std::unique_ptr<RE2> compile_xpath_regex(std::string_view pattern, std::string_view flags) {
  std::string prefix;
  bool quote = false;
  bool extended = false;
  for (char f : flags) {
    switch (f) {
      case 's': prefix += 's'; break;
      case 'm': prefix += 'm'; break;
      case 'i': prefix += 'i'; break;
      case 'x': extended = true; break;
      case 'q': quote = true; break;
      default: return nullptr;
    }
  }
  std::string body = quote ? RE2::QuoteMeta(pattern) : extended ? strip_pattern_whitespace(pattern)
                                                                : std::string(pattern);
  std::string full = prefix.empty() ? body : "(?" + prefix + ")" + body;
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(full, options);
  if (!re->ok()) return nullptr;
  return re;
}

const RE2* RegexCache::get(std::string_view pattern, std::string_view flags) {
  if (has_last_ && pattern == last_pattern_ && flags == last_flags_) return last_;
  last_ = lookup(pattern, flags);
  last_pattern_.assign(pattern);
  last_flags_.assign(flags);
  has_last_ = true;
  return last_;
}

const RE2* RegexCache::lookup(std::string_view pattern, std::string_view flags) {
  std::string key;
  key.reserve(pattern.size() + flags.size() + 1);
  key.append(flags).push_back('\0');
  key.append(pattern);
  auto it = compiled_.find(key);
  if (it != compiled_.end()) return it->second.get();
  if (compiled_.size() >= kCacheLimit) compiled_.clear();
  auto re = compile_xpath_regex(pattern, flags);
  const RE2* out = re.get();
  compiled_.emplace(std::move(key), std::move(re));
  return out;
}

}  // namespace quarn::xsd
