/*
 * Finds where a piece of pattern text ends by scanning forward from an index, without checking
 * that the piece means anything. class_end walks a class item by item and leans on escape_end and
 * character_end, while repetition_bounds also converts the numbers it passes. Callers must already
 * stand on the opening character, because each scan steps over it unchecked.
 */
#include "xsd/regex_syntax.h"

#include <string>

namespace quarn::xsd {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

bool octal(char c) { return c >= '0' && c <= '7'; }

// Past a character of a class or a range's end: an escape or one character.
std::size_t class_character_end(std::string_view p, std::size_t at) {
  if (at >= p.size()) return NONE;
  return p[at] == '\\' ? escape_end(p, at) : character_end(p, at);
}

// A number of a repetition as RE2 reads it: no leading zero, below 10^8.
std::optional<int> repetition_number(std::string_view p, std::size_t& at) {
  std::size_t start = at;
  while (at < p.size() && p[at] >= '0' && p[at] <= '9') ++at;
  // At most eight digits reach stoi, so the value fits an int; "0" passes but "007" does not.
  if (at == start || (at - start > 1 && p[start] == '0') || at - start > 8) return std::nullopt;
  return std::stoi(std::string(p.substr(start, at - start)));
}

}  // namespace

std::optional<std::pair<int, int>> repetition_bounds(std::string_view p, std::size_t& at) {
  ++at;  // {
  auto least = repetition_number(p, at);
  if (!least) return std::nullopt;
  // {3} gives 3 and 3, {3,} gives 3 and -1, and {,3} fails for want of a first number.
  int most = *least;
  if (at < p.size() && p[at] == ',') {
    ++at;
    if (at < p.size() && p[at] == '}') {
      most = -1;
    } else {
      auto upper = repetition_number(p, at);
      if (!upper) return std::nullopt;
      most = *upper;
    }
  }
  if (at >= p.size() || p[at] != '}') return std::nullopt;
  ++at;
  return std::pair{*least, most};
}

std::size_t character_end(std::string_view p, std::size_t at) {
  ++at;
  while (at < p.size() && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80) ++at;
  return at;
}

std::size_t escape_end(std::string_view p, std::size_t at) {
  ++at;  // backslash
  if (at >= p.size()) return NONE;
  char c = p[at];
  at = character_end(p, at);
  if ((c == 'x' || c == 'p' || c == 'P') && at < p.size() && p[at] == '{') {
    std::size_t close = p.find('}', at);
    return close == NONE ? NONE : close + 1;
  }
  if (c == 'x') return at + 2 <= p.size() ? at + 2 : NONE;
  if (c == 'p' || c == 'P') return at < p.size() ? character_end(p, at) : NONE;
  if (octal(c)) {
    // The first digit is already passed, so \1234 ends after \123 and the 4 stands alone.
    for (int more = 0; more < 2 && at < p.size() && octal(p[at]); ++more) ++at;
  }
  return at;
}

std::size_t class_end(std::string_view p, std::size_t at) {
  ++at;  // [
  if (at < p.size() && p[at] == '^') ++at;
  bool first = true;
  while (at != NONE && at < p.size() && (p[at] != ']' || first)) {
    first = false;
    if (p.size() - at > 2 && p.substr(at, 2) == "[:") {
      std::size_t close = p.find(":]", at + 2);
      if (close != NONE) {
        at = close + 2;
        continue;
      }
    }
    // A class escape cannot begin a range, so in [\d-z] the '-' is left to be read as an item
    // itself.
    if (p[at] == '\\' && at + 1 < p.size() &&
        std::string_view("pPdDsSwW").find(p[at + 1]) != NONE) {
      at = escape_end(p, at);
      continue;
    }
    at = class_character_end(p, at);
    // The '-' in [a-] is a plain member. NONE is tested first, since subtracting it would wrap.
    if (at != NONE && p.size() - at >= 2 && p[at] == '-' && p[at + 1] != ']') {
      at = class_character_end(p, at + 1);
    }
  }
  return at == NONE || at >= p.size() ? NONE : at + 1;
}

}  // namespace quarn::xsd
