#pragma once
// The DE-9IM intersection matrix of geometry A against geometry B, and pattern matching.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "geo/geos/geos_context.h"

namespace quarn::geo {

// Entries row-major: II, IB, IE, BI, BB, BE, EI, EB, EE. Each is empty (F, held as 0) or a
// dimension 0, 1 or 2 (held as 1, 2, 3).
struct RelateMatrix {
  enum Entry : std::uint8_t { II, IB, IE, BI, BB, BE, EI, EB, EE };
  std::array<std::uint8_t, 9> entries{};

  std::uint8_t operator[](Entry e) const { return entries[e]; }
  bool empty(Entry e) const { return entries[e] == 0; }
  bool non_empty(Entry e) const { return entries[e] != 0; }

  // From the nine characters F, 0, 1, 2 that GEOS writes; nothing for other text.
  static std::optional<RelateMatrix> parse(std::string_view text);
  std::string text() const;
};

// The matrix of A against B; nothing when GEOS fails. A GeometryCollection counts as the
// point set it covers (point_set_parts.h): its members' unary union, where each point lies
// where the highest-dimensional part holding it puts it (GEOS relates collections wrongly,
// and throws on some). Other geometries go to GEOS as they are.
std::optional<RelateMatrix> relate(const GeosContext& context, const GEOSGeometry* a,
                                   const GEOSGeometry* b);

// Whether A and B share a point, by GEOS for two geometries other than collections and by
// the matrix above otherwise; nothing when GEOS fails.
std::optional<bool> intersects(const GeosContext& context, const GEOSGeometry* a,
                               const GEOSGeometry* b);

// Matches a nine-character pattern against the matrix, entry by entry: "*" any, "T"/"t"
// non-empty, "F"/"f" empty, "0"/"1"/"2" that dimension. The first mismatch answers false;
// a character outside these reached before it, or a pattern that is not nine bytes long,
// gives nothing.
std::optional<bool> matches_pattern(const RelateMatrix& matrix, std::string_view pattern);

}  // namespace quarn::geo
