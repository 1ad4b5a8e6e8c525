#pragma once
// XPath regular expressions on RE2: matching takes time linear in the text whatever the
// pattern, and the compiled program is bounded in memory, so a pattern from a query or a shapes
// graph cannot stall the process. The one mapping of the XPath flags onto RE2: s lets the dot
// match line ends, m makes ^ and $ match at line ends, i ignores case, x drops whitespace
// outside character classes, q quotes the pattern. SPARQL's REGEX refuses unknown flags and
// patterns RE2 cannot compile (back-references, malformed syntax); sh:pattern reads the flags
// by its engine's rule (shacl/common/engine_differences.h).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "util/hash_tables.h"

namespace quarn::xsd {

// The memory bound of one compiled pattern (RE2's own default); larger programs are refused.
inline constexpr long long PATTERN_MEMORY_LIMIT = 8 << 20;

// The flag characters of a flags text, each as it stands anywhere in the text.
struct XPathFlags {
  bool dot_all = false;           // s
  bool multi_line = false;        // m
  bool case_insensitive = false;  // i
  bool extended = false;          // x
  bool quote = false;             // q (x then has nothing left to drop)
  std::optional<char> unknown;    // the first character that is none of the five
};

XPathFlags read_xpath_flags(std::string_view flags);

// What compile_xpath_pattern answers when the calling thread's cancel flag stopped the
// compile (xsd/pattern_compile.h) before its end.
inline constexpr std::string_view CANCELLED_COMPILE = "the request was cancelled";

// Compiles a pattern with read flags (their `unknown` is the caller's to judge); RE2's message
// when it refuses the pattern, CANCELLED_COMPILE when a cancel stopped it.
std::expected<std::unique_ptr<RE2>, std::string> compile_xpath_pattern(std::string_view pattern,
                                                                       const XPathFlags& flags);

// The pattern without the whitespace outside character classes (what the x flag ignores).
std::string strip_pattern_whitespace(std::string_view pattern);

// Compiles an XPath pattern with its flags; nothing when either is invalid (or a cancel
// stopped the compile).
std::unique_ptr<RE2> compile_xpath_regex(std::string_view pattern, std::string_view flags);

// Compiled patterns of one evaluation, keyed by (pattern, flags), so a constant pattern is
// compiled once rather than per row. Bounded: it starts over when it grows large.
class RegexCache {
 public:
  // Nothing when the pattern or the flags are invalid.
  const RE2* get(std::string_view pattern, std::string_view flags);

 private:
  const RE2* lookup(std::string_view pattern, std::string_view flags);

  util::HashMap<std::string, std::unique_ptr<RE2>> compiled_;  // null: invalid
  // The last pattern asked for, answered without building a key (a constant pattern asks
  // for the same one on every row).
  std::string last_pattern_, last_flags_;
  const RE2* last_ = nullptr;
  bool has_last_ = false;
};

}  // namespace quarn::xsd
