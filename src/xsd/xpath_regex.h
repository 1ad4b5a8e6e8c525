#pragma once
// XPath regular expressions on RE2: matching takes time linear in the text whatever the
// pattern, so a pattern from a query or a shapes graph cannot stall the process. The XPath
// flags map onto RE2: s, m and i become inline flags, x drops whitespace outside character
// classes, q quotes the pattern. Patterns RE2 cannot compile (back-references, malformed
// syntax) and unknown flags compile to nothing.
#include <memory>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>
#include <re2/re2.h>

namespace quarn::xsd {

// The pattern without the whitespace outside character classes (what the x flag ignores).
std::string strip_pattern_whitespace(std::string_view pattern);

// Compiles an XPath pattern with its flags; nothing when either is invalid.
std::unique_ptr<RE2> compile_xpath_regex(std::string_view pattern, std::string_view flags);

// Compiled patterns of one evaluation, keyed by (pattern, flags), so a constant pattern is
// compiled once rather than per row. Bounded: it starts over when it grows large.
class RegexCache {
 public:
  // Nothing when the pattern or the flags are invalid.
  const RE2* get(std::string_view pattern, std::string_view flags);

 private:
  const RE2* lookup(std::string_view pattern, std::string_view flags);

  absl::flat_hash_map<std::string, std::unique_ptr<RE2>> compiled_;  // null: invalid
  // The last pattern asked for, answered without building a key (a constant pattern asks
  // for the same one on every row).
  std::string last_pattern_, last_flags_;
  const RE2* last_ = nullptr;
  bool has_last_ = false;
};

}  // namespace quarn::xsd
