/*
 * Orders terms by value, with a comparison by text to settle ties. order_terms sends literals to
 * order_literals, which sorts them into classes by parsing them and falls back to compare_terms on
 * a tie; compare_terms in turn sends a pair of triple terms back to order_terms. Nothing is
 * cached, so each comparison parses its literals again. compare_order_keys applies the order to
 * whole rows, column by column.
 */
#include "sparql/term_order.h"

#include <cmath>

#include "rdf/vocab.h"
#include "xsd/datetime.h"
#include "xsd/numeric.h"

namespace quarn::sparql {

namespace {

// The ranks are spelled out so that the sort order does not hang on how the enum is declared.
int type_rank(rdf::TermType t) {
  switch (t) {
    case rdf::TermType::BlankNode: return 0;
    case rdf::TermType::Iri: return 1;
    case rdf::TermType::Literal: return 2;
    case rdf::TermType::Triple: return 3;
  }
  return 4;
}

// Compares bytes, not numbers or letters of a locale: "10" comes before "9" and "Z" before "a".
std::weak_ordering bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? std::weak_ordering::less
               : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// An unordered pair becomes equivalent, which passes the decision on to the next tie-break.
std::weak_ordering from_partial(std::partial_ordering p) {
  if (p == std::partial_ordering::less) return std::weak_ordering::less;
  if (p == std::partial_ordering::greater) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// The class of a literal within the literal order, with its value.
struct LiteralKey {
  // The enumerator values are the sort order, since order_literals compares them directly.
  // `number` counts only for Number and `instant` only for DateTime.
  enum Class { Number = 0, DateTime = 1, Other = 2 } cls = Other;
  xsd::Numeric number;
  xsd::Decimal instant;
};

LiteralKey literal_key(const rdf::TermView& t) {
  LiteralKey key;
  auto dt = xsd::datatype_from_iri(t.datatype);
  if (!dt) return key;
  if (xsd::is_numeric(*dt)) {
    auto n = xsd::Numeric::parse(t.value, *dt);
    // NaN has no place among the numbers, as it is neither below, above nor equal to any. Like a
    // form that fails to parse, it stays in Other and sorts by text.
    if (n && !n->is_nan()) {
      key.cls = LiteralKey::Number;
      key.number = *n;
    }
  } else if (*dt == xsd::Datatype::DateTime || *dt == xsd::Datatype::DateTimeStamp) {
    auto d = xsd::DateTime::parse(t.value, *dt);
    if (d) {
      auto seconds = d->timeline_seconds();
      if (seconds) {
        key.cls = LiteralKey::DateTime;
        key.instant = *seconds;
      }
    }
  }
  return key;
}

bool is_exact(const xsd::Numeric& n) {
  return n.type() == xsd::NumericType::Integer || n.type() == xsd::NumericType::Decimal;
}

// Numbers: by their double value; among equal doubles exact values (integer, decimal) come
// before floating ones and compare exactly. Each step refines the previous one, which keeps
// the order a strict weak ordering even though doubles round.
std::weak_ordering order_numbers(const xsd::Numeric& a, const xsd::Numeric& b) {
  // The integers 9007199254740992 and 9007199254740993 round to the same double, so the exact step
  // orders them, and an xsd:double of that value follows both. Calling it equal to each of them
  // would break transitivity, as they differ from each other.
  double x = a.to_double(), y = b.to_double();
  if (x < y) return std::weak_ordering::less;
  if (x > y) return std::weak_ordering::greater;
  bool ea = is_exact(a), eb = is_exact(b);
  if (ea != eb) return ea ? std::weak_ordering::less : std::weak_ordering::greater;
  if (ea) return from_partial(a.exact() <=> b.exact());
  return std::weak_ordering::equivalent;
}

std::weak_ordering order_literals(const rdf::TermView& a, const rdf::TermView& b) {
  LiteralKey ka = literal_key(a), kb = literal_key(b);
  if (ka.cls != kb.cls) return ka.cls <=> kb.cls;
  std::weak_ordering c = std::weak_ordering::equivalent;
  if (ka.cls == LiteralKey::Number) c = order_numbers(ka.number, kb.number);
  if (ka.cls == LiteralKey::DateTime) c = from_partial(ka.instant <=> kb.instant);
  if (c != 0) return c;
  // Equal values with different text end here: "01" comes before "1" as xsd:integer.
  return compare_terms(a, b);
}

}  // namespace

std::weak_ordering compare_terms(const rdf::TermView& a, const rdf::TermView& b) {
  if (a.type != b.type) return type_rank(a.type) <=> type_rank(b.type);
  if (a.type == rdf::TermType::Triple) return order_terms(a, b);
  if (auto c = bytes(a.value, b.value); c != 0) return c;
  // For IRIs and blank nodes the text is all there is to compare.
  if (a.type != rdf::TermType::Literal) return std::weak_ordering::equivalent;
  if (auto c = bytes(a.datatype, b.datatype); c != 0) return c;
  if (auto c = bytes(a.language, b.language); c != 0) return c;  // empty sorts first
  return a.direction <=> b.direction;
}

std::weak_ordering compare_terms(const rdf::Term& a, const rdf::Term& b) {
  return compare_terms(rdf::TermView::of(a), rdf::TermView::of(b));
}

std::weak_ordering order_terms(const rdf::TermView& a, const rdf::TermView& b) {
  if (a.type != b.type) return type_rank(a.type) <=> type_rank(b.type);
  switch (a.type) {
    case rdf::TermType::Literal:
      return order_literals(a, b);
    case rdf::TermType::Triple: {
      // A triple term is read through `whole`, which must be set in both views. Its components may
      // be triple terms too, which the recursion handles.
      const rdf::Triple& x = a.whole->triple();
      const rdf::Triple& y = b.whole->triple();
      if (auto c = order_terms(x.subject, y.subject); c != 0) return c;
      if (auto c = order_terms(x.predicate, y.predicate); c != 0) return c;
      return order_terms(x.object, y.object);
    }
    default:
      return bytes(a.value, b.value);
  }
}

std::weak_ordering order_terms(const rdf::Term& a, const rdf::Term& b) {
  return order_terms(rdf::TermView::of(a), rdf::TermView::of(b));
}

std::weak_ordering order_optional_terms(const std::optional<rdf::Term>& a,
                                        const std::optional<rdf::Term>& b) {
  // With a key missing, only presence is compared: false is less than true, and two absent keys
  // are equivalent.
  if (!a || !b) return a.has_value() <=> b.has_value();
  return order_terms(*a, *b);
}

std::weak_ordering compare_order_keys(std::span<const std::optional<rdf::Term>> a,
                                      std::span<const std::optional<rdf::Term>> b,
                                      std::span<const bool> descending) {
  // Only the columns both rows have are compared; extra keys in the longer row are ignored.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    std::weak_ordering c = order_optional_terms(a[i], b[i]);
    // 0 <=> c turns less into greater and back. Columns beyond the end of `descending` sort
    // ascending.
    if (c != 0) return i < descending.size() && descending[i] ? 0 <=> c : c;
  }
  return std::weak_ordering::equivalent;
}

}  // namespace quarn::sparql
