#pragma once
// The order of terms used by ORDER BY and the top-k collector.
//
// Unbound first, then blank nodes (by label), IRIs (by text), literals, triple terms
// (component by component). Among literals, numbers come first, ordered by value; then
// xsd:dateTime values, ordered on the time line (a value without a time zone is placed as
// if it were in UTC); then every other literal by (lexical form, datatype IRI, language
// tag, direction), with a missing tag first. Ties inside the value classes fall back to the
// same lexical comparison, so distinct terms never compare equal.
//
// The order is a strict weak ordering over all terms (a total preorder), so it can drive
// std::stable_sort and a heap: mixed pairs such as a number against a string are ordered by
// their class rather than pairwise, which keeps the order transitive.
#include <compare>
#include <optional>
#include <span>

#include "rdf/term.h"
#include "rdf/term_view.h"

namespace quarn::sparql {

// The lexical comparison that breaks ties: (lexical form, datatype IRI, language tag,
// direction) for literals; terms of different types by type rank.
std::weak_ordering compare_terms(const rdf::Term& a, const rdf::Term& b);
std::weak_ordering compare_terms(const rdf::TermView& a, const rdf::TermView& b);

// The full order of two terms.
std::weak_ordering order_terms(const rdf::Term& a, const rdf::Term& b);
std::weak_ordering order_terms(const rdf::TermView& a, const rdf::TermView& b);

// Absent (unbound or an erroneous key) sorts before every term.
std::weak_ordering order_optional_terms(const std::optional<rdf::Term>& a,
                                        const std::optional<rdf::Term>& b);

// Compares two rows of order keys; a descending key reverses its comparison (so absent
// values come last under it).
std::weak_ordering compare_order_keys(std::span<const std::optional<rdf::Term>> a,
                                      std::span<const std::optional<rdf::Term>> b,
                                      std::span<const bool> descending);

}  // namespace quarn::sparql
