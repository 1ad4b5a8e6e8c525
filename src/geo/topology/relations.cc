/*
 * Decides topological relations from an intersection matrix. relation_in_namespace turns an IRI
 * into a Relation, and relation_holds maps that to a hand-written test or to a nine-character
 * pattern. answer_when_apart serves callers that know only that the bounding rectangles are apart,
 * and says when the matrix is still needed.
 */
#include "geo/topology/relations.h"

#include <algorithm>

namespace quarn::geo {

namespace {

using M = RelateMatrix;

bool sf_equals(const M& m) {
  // Two empty geometries meet only in their exteriors, which is the matrix FFFFFFFF2; the held
  // value 3 stands for dimension 2. The general test below would fail them, as it wants the
  // interiors to meet.
  bool both_empty = m.empty(M::II) && m.empty(M::IB) && m.empty(M::IE) && m.empty(M::BI) &&
                    m.empty(M::BB) && m.empty(M::BE) && m.empty(M::EI) && m.empty(M::EB) &&
                    m[M::EE] == 3;
  return both_empty || (m.non_empty(M::II) && m.empty(M::IE) && m.empty(M::BE) &&
                        m.empty(M::EI) && m.empty(M::EB));
}

// Exteriors play no part, so an empty geometry is disjoint from everything, even from another
// empty one, which sf_equals also accepts.
bool sf_disjoint(const M& m) {
  return m.empty(M::II) && m.empty(M::IB) && m.empty(M::BI) && m.empty(M::BB);
}

bool sf_touches(const M& m) {
  return m.empty(M::II) && (m.non_empty(M::IB) || m.non_empty(M::BI) || m.non_empty(M::BB));
}

bool sf_within(const M& m) { return m.non_empty(M::II) && m.empty(M::IE) && m.empty(M::BE); }

bool sf_contains(const M& m) { return m.non_empty(M::II) && m.empty(M::EI) && m.empty(M::EB); }

// The dimension of A and of B as the matrix sees them (held values: 0 empty, 1–3 dims 0–2).
std::uint8_t dimension_a(const M& m) { return std::max({m[M::II], m[M::IB], m[M::IE]}); }
std::uint8_t dimension_b(const M& m) { return std::max({m[M::II], m[M::BI], m[M::EI]}); }

bool sf_overlaps(const M& m) {
  // The largest entry in A's interior row is the dimension of A's interior, because B's interior,
  // boundary and exterior together cover the plane. The same goes for B's column.
  std::uint8_t da = dimension_a(m), db = dimension_b(m);
  if (da != db || da == 0) return false;
  // Held value 2 is dimension 1: two lines must share a stretch, and a mere crossing point is not
  // enough. Points and areas need only interiors that meet.
  if (da == 2) return m[M::II] == 2 && m.non_empty(M::IE) && m.non_empty(M::EI);
  return m.non_empty(M::II) && m.non_empty(M::IE) && m.non_empty(M::EI);
}

bool sf_crosses(const M& m) {
  std::uint8_t da = dimension_a(m), db = dimension_b(m);
  // The geometry of lower dimension must lie partly inside and partly outside the other. For a
  // line A and an area B (2 < 3) that means II and IE; with the operands swapped, II and EI.
  if (da < db) return m.non_empty(M::II) && m.non_empty(M::IE);
  if (da > db) return m.non_empty(M::II) && m.non_empty(M::EI);
  // At equal dimensions only two lines can cross, and only where their interiors meet in single
  // points (held value 1).
  return da == 2 && m[M::II] == 1;
}

// Dereferences without a check, so p must be nine valid pattern characters, as the literals in
// relation_holds are.
bool pattern(const M& m, std::string_view p) { return *matches_pattern(m, p); }

}  // namespace

std::optional<Relation> relation_in_namespace(std::string_view iri,
                                              std::string_view namespace_iri) {
  if (!iri.starts_with(namespace_iri)) return std::nullopt;
  std::string_view name = iri.substr(namespace_iri.size());
  // The index in RELATION_NAMES is cast to the enumerator, so both lists must keep the same order:
  // "sfTouches" at index 3 becomes SfTouches. The whole rest of the IRI must match.
  for (std::size_t i = 0; i < RELATION_NAMES.size(); ++i)
    if (RELATION_NAMES[i] == name) return static_cast<Relation>(i);
  return std::nullopt;
}

bool relation_holds(Relation r, const RelateMatrix& m) {
  switch (r) {
    case Relation::SfEquals:
    case Relation::EhEquals:
    case Relation::Rcc8eq: return sf_equals(m);
    case Relation::SfDisjoint:
    case Relation::EhDisjoint: return sf_disjoint(m);
    case Relation::SfIntersects: return !sf_disjoint(m);
    case Relation::SfTouches:
    case Relation::EhMeet: return sf_touches(m);
    case Relation::SfCrosses: return sf_crosses(m);
    case Relation::SfWithin: return sf_within(m);
    case Relation::SfContains: return sf_contains(m);
    case Relation::SfOverlaps: return sf_overlaps(m);
    case Relation::EhOverlap: return pattern(m, "T*T***T**");
    case Relation::EhCovers: return pattern(m, "T*TFT*FF*");
    case Relation::EhCoveredBy: return pattern(m, "TFF*TFT**");
    case Relation::EhInside: return pattern(m, "TFF*FFT**");
    case Relation::EhContains: return pattern(m, "T*TFF*FF*");
    // The patterns from here on want non-empty boundary entries on both sides, so they fail
    // whenever either geometry is a point.
    case Relation::Rcc8dc: return pattern(m, "FFTFFTTTT");
    case Relation::Rcc8ec: return pattern(m, "FFTFTTTTT");
    case Relation::Rcc8po: return pattern(m, "TTTTTTTTT");
    case Relation::Rcc8tppi: return pattern(m, "TTTFTTFFT");
    case Relation::Rcc8tpp: return pattern(m, "TFFTTFTTT");
    case Relation::Rcc8ntpp: return pattern(m, "TFFTFFTTT");
    case Relation::Rcc8ntppi: return pattern(m, "TTTFFTFFT");
  }
  return false;
}

ApartAnswer answer_when_apart(Relation r) {
  switch (r) {
    case Relation::SfDisjoint:
    case Relation::EhDisjoint: return ApartAnswer::True;
    // Disconnected regions must also have non-empty boundaries and interiors apart, which
    // points lack: the matrix decides.
    case Relation::Rcc8dc: return ApartAnswer::Unknown;
    default: return ApartAnswer::False;
  }
}

}  // namespace quarn::geo
