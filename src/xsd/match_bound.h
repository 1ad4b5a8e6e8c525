#pragma once
// The longest text that a match of an RE2 pattern can span, read from the pattern's text, so
// that a long text can be searched in windows that overlap by that much: every match then lies
// whole inside some window. Each character a pattern matches counts as 4 bytes (the longest
// UTF-8 character, and what a case-folded ASCII letter may stand for), anchors and flag groups
// as nothing. A pattern with an unbounded repetition (*, +, {n,}), or a construct not read
// here, has no bound.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::xsd {

// The bytes each character a pattern matches counts as.
inline constexpr std::uint64_t CHARACTER_BYTES = 4;

// The longest match of `pattern` in bytes; nothing when its matches have no bound.
std::optional<std::uint64_t> longest_match(std::string_view pattern);

// A pattern that matches somewhere in a text exactly when `pattern` does, with unbounded
// repetitions at its two ends cut to their least (X* and X{0,} dropped, X+ to X, X{n,} to
// X{n}), and its longest match: for a search that only asks whether there is a match. Nothing
// when even that has no bound (an unbounded repetition inside, or alternatives at the top).
struct BoundedCore {
  std::string pattern;
  std::uint64_t longest = 0;
};
std::optional<BoundedCore> existence_core(std::string_view pattern);

}  // namespace quarn::xsd
