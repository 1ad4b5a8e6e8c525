// Value comparison (less, equal, greater or incomparable) and the components that use it or
// compare node sets: the four ranges, equals, disjoint, lessThan, lessThanOrEquals, subsetOf.
#include <algorithm>
#include <cmath>

#include "shacl/native/compile_context.h"
#include "shacl/native/lexical_forms.h"
#include "shacl/native/validation_context.h"
#include "rdf/vocab.h"
#include "util/error.h"
#include "xsd/datetime.h"

namespace quarn::shacl::native {
namespace {

using K = ConstraintKind;

// Incomparable is an ordinary answer, not an error. The range and lessThan tests name the orders
// that pass, so an incomparable pair fails them.
enum class Order { Less, Equal, Greater, Incomparable };

Order from_partial(std::partial_ordering o) {
  if (o == std::partial_ordering::less) return Order::Less;
  if (o == std::partial_ordering::greater) return Order::Greater;
  if (o == std::partial_ordering::equivalent) return Order::Equal;
  return Order::Incomparable;
}

constexpr std::string_view NUMERIC_LOCAL_NAMES[] = {
    "integer", "decimal", "float", "double", "long", "int", "short", "byte", "unsignedLong",
    "unsignedInt", "unsignedShort", "unsignedByte", "nonNegativeInteger", "nonPositiveInteger",
    "positiveInteger", "negativeInteger",
};

// Matches the whole rest of the IRI after the namespace, so a user-defined type derived from
// xsd:integer does not count as numeric.
bool is_numeric_datatype(std::string_view iri) {
  std::string_view xsd = rdf::ns::XSD;
  if (!iri.starts_with(xsd)) return false;
  std::string_view local = iri.substr(xsd.size());
  return std::find(std::begin(NUMERIC_LOCAL_NAMES), std::end(NUMERIC_LOCAL_NAMES), local) !=
         std::end(NUMERIC_LOCAL_NAMES);
}

// dateTime, date and time values in XML Schema order; nothing for other datatypes and for
// forms that do not read.
std::optional<Order> compare_temporal(std::string_view datatype, std::string_view x,
                                      std::string_view y) {
  std::string_view xsd = rdf::ns::XSD;
  if (datatype.size() <= xsd.size() || !datatype.starts_with(xsd)) return std::nullopt;
  std::string_view local = datatype.substr(xsd.size());
  xsd::Datatype type;
  if (local == "dateTime") {
    type = xsd::Datatype::DateTime;
  } else if (local == "date") {
    type = xsd::Datatype::Date;
  } else if (local == "time") {
    type = xsd::Datatype::Time;
  } else {
    return std::nullopt;
  }
  // Both texts are read as the one datatype passed in, so the caller must have checked that the
  // two literals share it.
  auto a = xsd::DateTime::parse(x, type);
  auto b = xsd::DateTime::parse(y, type);
  // An empty result sends compare_values on to comparing the texts, whereas an Incomparable from
  // the comparison below is final.
  if (!a || !b) return std::nullopt;
  return from_partial(xsd::compare(*a, *b));
}

// Looks at the payload alone, so the caller must first know that the id is a Float. The two images
// are neighbouring integers, so comparing ids would put -0 below +0.
bool is_zero_float(TermId id) {
  // The order-preserving images of +0 and -0.
  return id.payload() == 0x80000000u || id.payload() == 0x7FFFFFFFu;
}

bool never_literal(core::TermKind kind) {
  return kind == core::TermKind::Iri || kind == core::TermKind::BlankNode ||
         kind == core::TermKind::Vocab || kind == core::TermKind::TripleTerm;
}

// Tries the cheap answers first: ids of one inline kind are compared directly, and kinds that
// cannot be literals are turned away before anything is decoded. What remains is compared as
// numbers, then as temporal values, then as text.
ShaclResult<Order> compare_values(ValidationContext& ctx, TermId a, TermId b) {
  core::TermKind kind = a.kind();
  if (kind == b.kind() && (kind == core::TermKind::Integer || kind == core::TermKind::Float ||
                           kind == core::TermKind::DateTime)) {
    // -0 and +0 are two ids of one value.
    if (kind == core::TermKind::Float && is_zero_float(a) && is_zero_float(b)) return Order::Equal;
    return a < b ? Order::Less : a == b ? Order::Equal : Order::Greater;
  }
  if (never_literal(a.kind()) || never_literal(b.kind())) return Order::Incomparable;
  QUARN_TRY(auto x, ctx.decode(a));
  QUARN_TRY(auto y, ctx.decode(b));
  if (!x || !y || !x->is_literal() || !y->is_literal()) return Order::Incomparable;
  // The two datatypes may differ here, so this must come before the datatype test below: "5" as
  // xsd:integer and "5.0" as xsd:decimal are Equal, though their datatypes are not the same.
  if (is_numeric_datatype(x->datatype()) && is_numeric_datatype(y->datatype())) {
    auto p = parse_decimal_text(x->value());
    auto q = parse_decimal_text(y->value());
    if (p && q) {
      if (std::isnan(*p) || std::isnan(*q)) return Order::Incomparable;
      return *p < *q ? Order::Less : *p == *q ? Order::Equal : Order::Greater;
    }
  }
  // Language-tagged strings are ordered against nothing, as by SPARQL's "<" and "<=".
  if (x->datatype() != y->datatype() || x->has_language()) return Order::Incomparable;
  if (auto temporal = compare_temporal(x->datatype(), x->value(), y->value())) return *temporal;
  // Plain text order for what is left: the xsd:string "10" is Less than "9", because "1" sorts
  // before "9".
  int c = x->value().compare(y->value());
  return c < 0 ? Order::Less : c == 0 ? Order::Equal : Order::Greater;
}

// Needs the vector in ascending id order. It matches ids, not values, so +0 and -0 count as
// different members here although compare_values calls them Equal.
bool contains(const std::vector<TermId>& sorted, TermId id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

}  // namespace

bool is_comparison(ConstraintKind kind) {
  switch (kind) {
    case K::MinInclusive: case K::MaxInclusive: case K::MinExclusive: case K::MaxExclusive:
    case K::Equals: case K::Disjoint: case K::LessThan: case K::LessThanOrEquals:
    case K::SubsetOf:
      return true;
    default: return false;
  }
}

// Call it only for kinds that is_comparison accepts: the last default treats whatever reaches it
// as lessThan or lessThanOrEquals. The values must be sorted by id, since equals searches them
// with contains.
ShaclResult<void> check_comparison(ValidationContext& ctx, const Shape& shape, const Constraint& c,
                                   TermId focus, const std::vector<TermId>& values,
                                   Results& results) {
  const ShaclVocab& v = ctx.vocab;
  auto fail = [&](TermId value, TermId component) {
    results.push_back(new_result(shape, focus, value, component));
  };
  switch (c.kind) {
    case K::MinInclusive: case K::MaxInclusive: case K::MinExclusive: case K::MaxExclusive: {
      for (TermId value : values) {
        QUARN_CHECK(ctx.step());
        QUARN_TRY(Order o, compare_values(ctx, value, c.term));
        // Each case lists its passing orders, so Incomparable fails all four: the string "abc"
        // against a minimum of 5 is reported.
        bool passes = false;
        TermId component{};
        switch (c.kind) {
          case K::MinInclusive:
            passes = o == Order::Greater || o == Order::Equal;
            component = v.MinInclusiveConstraintComponent;
            break;
          case K::MaxInclusive:
            passes = o == Order::Less || o == Order::Equal;
            component = v.MaxInclusiveConstraintComponent;
            break;
          case K::MinExclusive:
            passes = o == Order::Greater;
            component = v.MinExclusiveConstraintComponent;
            break;
          default:
            passes = o == Order::Less;
            component = v.MaxExclusiveConstraintComponent;
            break;
        }
        if (!passes) fail(value, component);
      }
      return {};
    }
    // The remaining kinds compare against a second set of nodes, not against a constant. Without
    // values only equals can still fail, on what the other path holds.
    default: break;
  }
  // The property pairs: the values of the other path at the same focus node.
  if (values.empty() && c.kind != K::Equals) return {};
  TermBuffer others_buffer(ctx);
  QUARN_CHECK(value_nodes(ctx, c.index, focus, *others_buffer));
  const std::vector<TermId>& others = *others_buffer;
  switch (c.kind) {
    case K::Equals:
      for (TermId value : values) {
        if (!contains(others, value)) fail(value, v.EqualsConstraintComponent);
      }
      // The second direction reports what the focus node's own values lack: values {1, 2} against
      // others {2, 3} give one result for 1 above and one for 3 here.
      for (TermId other : others) {
        if (!contains(values, other)) fail(other, v.EqualsConstraintComponent);
      }
      return {};
    case K::Disjoint:
      for (TermId value : values) {
        if (contains(others, value)) fail(value, v.DisjointConstraintComponent);
      }
      return {};
    case K::SubsetOf:
      for (TermId value : values) {
        if (!contains(others, value)) fail(value, v.SubsetOfConstraintComponent);
      }
      return {};
    default: {
      bool strict = c.kind == K::LessThan;
      TermId component = strict ? v.LessThanConstraintComponent : v.LessThanOrEqualsConstraintComponent;
      // Every failing pair adds its own result, so under lessThan the value 5 against others {3,
      // 4, 9} is reported twice. The spend call sits in the inner loop because the work grows with
      // the product: 100 values against 100 others make 10,000 comparisons.
      for (TermId value : values) {
        for (TermId other : others) {
          QUARN_CHECK(ctx.spend());
          QUARN_TRY(Order o, compare_values(ctx, value, other));
          bool passes = o == Order::Less || (!strict && o == Order::Equal);
          if (!passes) fail(value, component);
        }
      }
      return {};
    }
  }
}

}  // namespace quarn::shacl::native
