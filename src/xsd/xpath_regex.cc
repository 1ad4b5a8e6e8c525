/*
 * Compiles XPath patterns with their flags into RE2 objects and remembers the results. A flags
 * text is read into XPathFlags, which set RE2 options or rewrite the pattern text before the
 * compile. RegexCache puts two layers over this: the last answer, then a map keyed by flags and
 * pattern. Both layers also remember refusals, but not a null that came from a cancel.
 */
#include "xsd/xpath_regex.h"

#include "util/cancel_flag.h"
#include "xsd/pattern_compile.h"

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

XPathFlags read_xpath_flags(std::string_view flags) {
  XPathFlags read;
  for (char f : flags) {
    switch (f) {
      case 's': read.dot_all = true; break;
      case 'm': read.multi_line = true; break;
      case 'i': read.case_insensitive = true; break;
      case 'x': read.extended = true; break;
      case 'q': read.quote = true; break;
      default:
        if (!read.unknown) read.unknown = f;
        break;
    }
  }
  return read;
}

std::expected<std::unique_ptr<RE2>, std::string> compile_xpath_pattern(std::string_view pattern,
                                                                       const XPathFlags& flags) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(PATTERN_MEMORY_LIMIT);
  options.set_case_sensitive(!flags.case_insensitive);
  options.set_dot_nl(flags.dot_all);
  // Quoting wins over x, so with both flags the whitespace stays and is matched literally.
  std::string body = flags.quote      ? RE2::QuoteMeta(pattern)
                     : flags.extended ? strip_pattern_whitespace(pattern)
                                      : std::string(pattern);
  // Added after quoting, which would otherwise escape it: "a.b" with flags "qm" becomes
  // "(?m)a\.b".
  if (flags.multi_line) body = "(?m)" + body;
  auto re = compile_cancellable(std::move(body), options);
  if (!re) return std::unexpected(std::string(CANCELLED_COMPILE));
  if (!(*re)->ok()) return std::unexpected((*re)->error());
  return std::move(*re);
}

std::unique_ptr<RE2> compile_xpath_regex(std::string_view pattern, std::string_view flags) {
  XPathFlags read = read_xpath_flags(flags);
  if (read.unknown) return nullptr;
  auto re = compile_xpath_pattern(pattern, read);
  if (!re) return nullptr;
  return std::move(*re);
}

const RE2* RegexCache::get(std::string_view pattern, std::string_view flags) {
  if (has_last_ && pattern == last_pattern_ && flags == last_flags_) return last_;
  last_ = lookup(pattern, flags);
  // A null answer counts as remembered unless the cancel flag is set, since the compile may then
  // have been cut short.
  has_last_ = last_ || !util::current_cancel_flag_set();
  last_pattern_.assign(pattern);
  last_flags_.assign(flags);
  return last_;
}

const RE2* RegexCache::lookup(std::string_view pattern, std::string_view flags) {
  std::string key;
  key.reserve(pattern.size() + flags.size() + 1);
  key.append(flags).push_back('\0');
  key.append(pattern);
  auto it = compiled_.find(key);
  if (it != compiled_.end()) return it->second.get();
  // Clearing destroys the RE2 objects handed out earlier, so a pointer from get should not be held
  // across a later call.
  if (compiled_.size() >= kCacheLimit) compiled_.clear();
  auto re = compile_xpath_regex(pattern, flags);
  // A compile that a cancel cut short is no verdict on the pattern: it is not kept.
  if (!re && util::current_cancel_flag_set()) return nullptr;
  // Taken before the move empties re. A null is stored too, so an invalid pattern is not compiled
  // again.
  const RE2* out = re.get();
  compiled_.emplace(std::move(key), std::move(re));
  return out;
}

}  // namespace quarn::xsd
