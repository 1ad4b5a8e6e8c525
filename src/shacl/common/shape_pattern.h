#pragma once
// sh:pattern on RE2: matching takes time linear in the text whatever the pattern, and the
// compiled program is bounded in memory, so a shapes file cannot stall a validation.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace quarn::shacl {

// The memory bound of one compiled pattern; larger programs are refused at compile time.
inline constexpr long long PATTERN_MEMORY_LIMIT = 8 << 20;

// Compiles a pattern with the sh:flags text: "i" case-insensitive, "m" multi-line, "s" dot
// matches line ends, "x" whitespace outside character classes ignored; other flag characters
// are ignored. A pattern RE2 refuses gives RE2's message.
std::expected<std::shared_ptr<const RE2>, std::string> compile_shape_pattern(
    std::string_view pattern, std::string_view flags);

}  // namespace quarn::shacl
