// String functions: occurrences and prefixes are found by comparing bytes; lengths and
// positions count characters.
#include <array>
#include <limits>
#include <vector>

#include "functions/library.h"

namespace quarn::functions {
namespace {

// The string values of the first `n` arguments, or nothing when there are fewer or one of
// them is a triple term.
template <std::size_t n>
std::optional<std::array<std::string_view, n>> strings(Arguments a) {
  // Surplus arguments are ignored; callers that accept more, such as substring, read them from `a`
  // themselves.
  if (a.size() < n) return std::nullopt;
  std::array<std::string_view, n> out;
  for (std::size_t i = 0; i < n; ++i) {
    auto s = string_argument(a[i]);
    if (!s) return std::nullopt;
    // These are views that own no text, so the callers copy what they return into a std::string.
    out[i] = *s;
  }
  return out;
}

// The string value after the last "/" or "#": where a local name starts.
std::size_t local_name_start(std::string_view s) {
  // With no separator the start is 0: the whole text is the local name and the namespace is empty.
  // With a trailing separator the start equals the length, which substr accepts, and the local
  // name is empty.
  std::size_t last = s.find_last_of("/#");
  return last == std::string_view::npos ? 0 : last + 1;
}

// a - b held at the ends of the 64-bit range. Overflow with a negative b can only go upwards, and
// with a positive b only downwards, so the sign of b picks the limit: the minimum minus 1 stays
// the minimum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return out;
}

}  // namespace

Result string_length(Arguments a) {
  auto s = strings<1>(a);
  if (!s) return std::nullopt;
  return integer_literal(char_count((*s)[0]));
}

Result string_value(Arguments a) {
  auto s = strings<1>(a);
  if (!s) return std::nullopt;
  return simple_literal(std::string((*s)[0]));
}

Result concat(Arguments a) {
  std::string out;
  // No arguments give the empty string; one argument without a string value voids the whole
  // result.
  for (const rdf::Term& t : a) {
    auto s = string_argument(t);
    if (!s) return std::nullopt;
    out += *s;
  }
  return simple_literal(std::move(out));
}

Result substring_before(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  auto [text, t] = *s;
  // An empty separator and a missing one both give the empty string.
  std::size_t at = t.empty() ? std::string_view::npos : text.find(t);
  return simple_literal(at == std::string_view::npos ? std::string() : std::string(text.substr(0, at)));
}

Result substring_after(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  auto [text, t] = *s;
  // An empty separator is found at 0, so the whole text comes back; a missing one gives the empty
  // string.
  std::size_t at = text.find(t);
  return simple_literal(at == std::string_view::npos ? std::string()
                                                     : std::string(text.substr(at + t.size())));
}

Result contains(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  return boolean_literal((*s)[0].find((*s)[1]) != std::string_view::npos);
}

Result starts_with(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  return boolean_literal((*s)[0].starts_with((*s)[1]));
}

Result ends_with(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  return boolean_literal((*s)[0].ends_with((*s)[1]));
}

Result compare(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  int c = (*s)[0].compare((*s)[1]);  // bytes as unsigned values, a proper prefix first
  // The library fixes just the sign of c, so it is reduced to -1, 0 or 1.
  return integer_literal(c < 0 ? -1 : c > 0 ? 1 : 0);
}

Result trim(Arguments a) {
  auto s = strings<1>(a);
  if (!s) return std::nullopt;
  std::string_view text = (*s)[0];
  // `first` equal to the text's size means that no other character than white space has been seen
  // yet. `last` is the byte after the latest such character: for " a b " first ends as 1 and last
  // as 4, giving "a b".
  std::size_t first = text.size(), last = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t from = pos;
    if (!is_white_space(next_char(text, pos))) {
      if (first == text.size()) first = from;
      last = pos;
    }
  }
  return simple_literal(first == text.size() ? std::string()
                                              : std::string(text.substr(first, last - first)));
}

Result normalize_space(Arguments a) {
  auto s = strings<1>(a);
  if (!s) return std::nullopt;
  std::string_view text = (*s)[0];
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t from = pos;
    if (is_white_space(next_char(text, pos))) {
      // White space is held back until another character follows, and dropped while the output is
      // empty. So leading and trailing runs vanish and an inner run becomes one space.
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text, from, pos - from);
    }
  }
  return simple_literal(std::move(out));
}

Result translate(Arguments a) {
  auto s = strings<3>(a);
  if (!s) return std::nullopt;
  auto [text, map, trans] = *s;
  auto chars = [](std::string_view t) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < t.size()) {
      std::size_t from = pos;
      next_char(t, pos);
      out.push_back(t.substr(from, pos - from));
    }
    return out;
  };
  // Both lists are split into whole characters, so that a multi-byte character pairs with its
  // counterpart by position, not by byte.
  std::vector<std::string_view> from = chars(map), to = chars(trans);
  std::string out;
  for (std::string_view c : chars(text)) {
    // The scan stops at the first match, so a character repeated in the map keeps its first
    // pairing.
    std::size_t i = 0;
    while (i < from.size() && from[i] != c) ++i;
    // Unmapped characters are copied, and those with no counterpart are dropped: "abcb" with map
    // "bc" and replacement "X" gives "aXX".
    if (i == from.size()) out += c;
    else if (i < to.size()) out += to[i];
  }
  return simple_literal(std::move(out));
}

Result index_of(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  std::size_t at = (*s)[0].find((*s)[1]);
  // The byte offset becomes a character position by counting the characters before it: in "éa" the
  // "a" is at byte 2 but position 1. An empty search text gives 0.
  return integer_literal(at == std::string_view::npos ? -1 : char_count((*s)[0].substr(0, at)));
}

Result last_index_of(Arguments a) {
  auto s = strings<2>(a);
  if (!s) return std::nullopt;
  // An empty search text is found at the end, so the result is then the character count of the
  // whole text.
  std::size_t at = (*s)[0].rfind((*s)[1]);
  return integer_literal(at == std::string_view::npos ? -1 : char_count((*s)[0].substr(0, at)));
}

Result local_name(Arguments a) {
  auto s = strings<1>(a);
  if (!s) return std::nullopt;
  return simple_literal(std::string((*s)[0].substr(local_name_start((*s)[0]))));
}

Result name_space(Arguments a) {
  auto s = strings<1>(a);
  if (!s) return std::nullopt;
  return simple_literal(std::string((*s)[0].substr(0, local_name_start((*s)[0]))));
}

// Positions from 1; a length argument that is not a number counts as absent.
Result substring(Arguments a) {
  auto s = strings<1>(a);
  if (!s || a.size() < 2) return std::nullopt;
  auto start = integer_argument(a[1]);
  if (!start) return std::nullopt;
  std::optional<std::int64_t> length;
  if (a.size() > 2) length = integer_argument(a[2]);
  // char_slice takes a start from 0, hence the minus 1, which saturates so that the smallest
  // integer cannot wrap to a huge start.
  return simple_literal(std::string(char_slice((*s)[0], saturating_sub(*start, 1), length)));
}

// Positions from 0, with an exclusive end index.
Result substring_from_zero(Arguments a) {
  auto s = strings<1>(a);
  if (!s || a.size() < 2) return std::nullopt;
  auto start = integer_argument(a[1]);
  if (!start) return std::nullopt;
  std::optional<std::int64_t> length;
  if (a.size() > 2) {
    // The end index becomes a length: start 1 and end 3 give length 2. An end that is not a number
    // leaves the length absent.
    if (auto end = integer_argument(a[2])) length = saturating_sub(*end, *start);
  }
  return simple_literal(std::string(char_slice((*s)[0], *start, length)));
}

}  // namespace quarn::functions
