/*
 * Converts DE-9IM matrices between GEOS's nine-character text and nine small numbers, and tests
 * them against patterns. An entry holds the dimension plus one, which leaves 0 for an empty
 * intersection (F).
 */
#include "geo/relate_matrix.h"

namespace quarn::geo {

std::optional<RelateMatrix> RelateMatrix::parse(std::string_view text) {
  if (text.size() != 9) return std::nullopt;
  RelateMatrix m;
  for (std::size_t i = 0; i < 9; ++i) {
    switch (text[i]) {
      case 'F': m.entries[i] = 0; break;
      case '0': m.entries[i] = 1; break;
      case '1': m.entries[i] = 2; break;
      case '2': m.entries[i] = 3; break;
      default: return std::nullopt;
    }
  }
  return m;
}

std::string RelateMatrix::text() const {
  std::string out;
  // An entry of 3 becomes '0' + 3 - 1, which is '2'.
  for (auto e : entries) out.push_back(e == 0 ? 'F' : static_cast<char>('0' + e - 1));
  return out;
}

std::optional<RelateMatrix> relate(const GeosContext& context, const GEOSGeometry* a,
                                   const GEOSGeometry* b) {
  char* text = GEOSRelate_r(context.handle(), a, b);
  if (!text) return std::nullopt;
  auto m = RelateMatrix::parse(text);
  // The text belongs to the caller of GEOSRelate_r, so it is freed whether or not parse accepted
  // it; m holds numbers and no pointer into it.
  GEOSFree_r(context.handle(), text);
  return m;
}

// The first mismatch ends the test, so a bad character after it goes unnoticed: "TX*******" gives
// false for a matrix that starts with F, but nothing for one that starts with 0.
std::optional<bool> matches_pattern(const RelateMatrix& matrix, std::string_view pattern) {
  if (pattern.size() != 9) return std::nullopt;
  for (std::size_t i = 0; i < 9; ++i) {
    std::uint8_t entry = matrix.entries[i];
    bool match;
    switch (pattern[i]) {
      case '*': match = true; break;
      case 'T': case 't': match = entry != 0; break;
      case 'F': case 'f': match = entry == 0; break;
      case '0': match = entry == 1; break;
      case '1': match = entry == 2; break;
      case '2': match = entry == 3; break;
      default: return std::nullopt;
    }
    if (!match) return false;
  }
  return true;
}

}  // namespace quarn::geo
