// check_constraint and the components that judge each value node by itself: class, datatype,
// node kind, counts, lengths, pattern, languages, single line, hasValue, in, root class.
#include <algorithm>

#include "core/well_known.h"
#include "rdf/vocab.h"
#include "shacl/common/engine_differences.h"
#include "shacl/native/compile_context.h"
#include "shacl/native/lexical_forms.h"
#include "shacl/native/validation_context.h"
#include "util/error.h"
#include "util/hash_tables.h"
#include "util/utf8.h"
#include "xsd/interruptible_match.h"
#include "xsd/lexical.h"

namespace quarn::shacl::native {
namespace {

using K = ConstraintKind;

ShaclError class_walk_too_large() {
  return ShaclError::unsupported("a class hierarchy walk reaches more than " +
                                 std::to_string(CLASS_WALK_LIMIT) + " classes");
}

// The IRI text or lexical form of a value node; none for other terms and unknown ids.
ShaclResult<std::optional<std::string>> value_text(ValidationContext& ctx, TermId id) {
  QUARN_TRY(auto term, ctx.decode(id));
  // Blank nodes and triple terms have no text, and the length and pattern checks turn the empty
  // answer into a failure.
  if (!term || !(term->is_iri() || term->is_literal())) return std::nullopt;
  return term->value();
}

// The language tag of a literal as stored, with "--ltr" or "--rtl" for a base direction.
ShaclResult<std::optional<std::string>> language_tag_of(ValidationContext& ctx, TermId id) {
  if (id.kind() != core::TermKind::Literal) return std::nullopt;
  QUARN_TRY(auto term, ctx.decode(id));
  if (!term || !term->is_literal() || !term->has_language()) return std::nullopt;
  std::string tag = term->language();
  // The suffix makes a tag with a direction differ from the plain one, so en and en--ltr do not
  // clash for UniqueLang. LanguageIn still accepts it: en--ltr starts with the range en followed
  // by a hyphen.
  if (term->direction() == rdf::Direction::Ltr) tag += "--ltr";
  if (term->direction() == rdf::Direction::Rtl) tag += "--rtl";
  return tag;
}

TermId well_known(std::string_view iri) { return *core::vocab_id(iri); }

// The datatype of a value node as an id, and for a dictionary literal its datatype IRI and
// lexical form (checked against the datatype later).
struct ValueDatatype {
  std::optional<TermId> id;
  std::optional<rdf::Term> literal;  // dictionary literals only
};

ShaclResult<ValueDatatype> datatype_of(ValidationContext& ctx, TermId v) {
  // Static, so these lookups run once per process. The first three kinds below fix the datatype by
  // themselves and need no decoding.
  static const TermId xsd_integer = well_known(rdf::ns::XSD_INTEGER);
  static const TermId xsd_float = well_known(rdf::ns::XSD_FLOAT);
  static const TermId xsd_date_time = well_known(rdf::ns::XSD_DATE_TIME);
  switch (v.kind()) {
    case core::TermKind::Integer: return ValueDatatype{xsd_integer, std::nullopt};
    case core::TermKind::Float: return ValueDatatype{xsd_float, std::nullopt};
    case core::TermKind::DateTime: return ValueDatatype{xsd_date_time, std::nullopt};
    case core::TermKind::Small: {
      QUARN_TRY(auto term, ctx.decode(v));
      if (!term || !term->is_literal()) return ValueDatatype{};
      // literal stays empty, so check_term_constraint skips the lexical check. A datatype missing
      // from the table gives no id.
      return ValueDatatype{core::vocab_id(term->datatype()), std::nullopt};
    }
    case core::TermKind::Literal: {
      QUARN_TRY(auto term, ctx.decode(v));
      if (!term || !term->is_literal()) return ValueDatatype{};
      // The datatype may be outside the well-known table, so the storage is asked. One it does not
      // know gives an empty id, which matches no listed datatype.
      auto id = ctx.storage().lookup(rdf::Term::iri(term->datatype()));
      if (!id) return std::unexpected(ShaclError::storage(std::move(id.error())));
      return ValueDatatype{*id, std::move(term)};
    }
    default: return ValueDatatype{};
  }
}

bool node_kind_passes(const Constraint& c, TermId v) {
  switch (v.kind()) {
    case core::TermKind::Iri:
    case core::TermKind::Vocab: return c.iris;
    case core::TermKind::BlankNode: return c.blank_nodes;
    case core::TermKind::TripleTerm: return false;
    // Integer, Float, DateTime, Small and Literal ids end up here. A new kind that is not a
    // literal needs a case of its own, or it would pass as one.
    default: return c.literals;
  }
}

std::string ascii_lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

bool language_matches(const std::vector<std::string>& ranges, const std::string& tag) {
  std::string lower = ascii_lower(tag);
  for (const std::string& range : ranges) {
    if (range.empty()) continue;
    std::string r = ascii_lower(range);
    // A range matches its own tag or a longer one at a hyphen: en matches en and en-US, but not
    // eng, whose third character is g. The size test comes first so that lower[r.size()] is in
    // range.
    if (lower == r || (lower.size() > r.size() && lower.starts_with(r) && lower[r.size()] == '-')) {
      return true;
    }
  }
  return false;
}

bool has_line_break(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, 0xC2 and 0xE2 would be negative without the cast and the comparisons
    // below would fail.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) return true;
    // Line breaks outside ASCII are matched by their UTF-8 bytes: U+0085 is C2 85, and U+2028 and
    // U+2029 are E2 80 A8 and E2 80 A9. The index tests keep a text cut short from being read past
    // its end.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      return true;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      return true;
    }
  }
  return false;
}

// Whether v is r or reaches r through rdfs:subClassOf.
ShaclResult<bool> has_root(ValidationContext& ctx, TermId v, TermId r) {
  if (v == r) return true;
  std::vector<TermId> queue{v};
  util::HashSet<TermId, core::TermIdHash> seen{v};
  for (std::size_t at = 0; at < queue.size(); ++at) {
    // A root seen among the superclasses returns before this test, so the error means that the
    // limit came first, not that r is absent.
    if (queue.size() >= CLASS_WALK_LIMIT) return std::unexpected(class_walk_too_large());
    QUARN_CHECK(ctx.spend());
    QUARN_TRY(auto supers, ctx.data.objects_of(queue[at], ctx.vocab.subClassOf));
    for (TermId s : supers) {
      if (s == r) return true;
      if (seen.insert(s).second) queue.push_back(s);
    }
  }
  return false;
}

}  // namespace

namespace {

ShaclResult<bool> walk_types(ValidationContext& ctx, TermId node, TermId cls) {
  QUARN_TRY(auto queue, ctx.data.objects_of(node, ctx.vocab.type));
  if (queue.empty()) return false;
  // Checked before cls is looked for, so a node with this many direct types is an error even if
  // cls is among them.
  if (queue.size() >= CLASS_WALK_LIMIT) {
    return std::unexpected(ShaclError::unsupported(
        "a node has " + std::to_string(CLASS_WALK_LIMIT) + " or more rdf:type values"));
  }
  // A direct type decides at once; the walk up the hierarchy would reach it too.
  if (std::find(queue.begin(), queue.end(), cls) != queue.end()) return true;
  util::HashSet<TermId, core::TermIdHash> seen(queue.begin(), queue.end());
  // Breadth first: with type A, A under B and B under C, the queue grows from [A] to [A, B, C],
  // and the answer is yes when the walk reaches cls.
  for (std::size_t at = 0; at < queue.size(); ++at) {
    if (queue[at] == cls) return true;
    if (queue.size() >= CLASS_WALK_LIMIT) {
      // The walk would stop here: a class already reached still counts, any other answer
      // would be a guess.
      if (std::find(queue.begin() + at, queue.end(), cls) != queue.end()) return true;
      return std::unexpected(class_walk_too_large());
    }
    QUARN_CHECK(ctx.spend());
    QUARN_TRY(auto supers, ctx.data.objects_of(queue[at], ctx.vocab.subClassOf));
    for (TermId s : supers) {
      if (seen.insert(s).second) queue.push_back(s);
    }
  }
  return false;
}

}  // namespace

ShaclResult<bool> is_instance_of(ValidationContext& ctx, TermId node, TermId cls) {
  auto key = std::make_pair(node.raw(), cls.raw());
  if (auto known = ctx.instances.find(key); known != ctx.instances.end()) return known->second;
  QUARN_TRY(bool answer, walk_types(ctx, node, cls));
  // Errors return before this line and are not remembered; a no is kept as well as a yes. The
  // entries hold as long as the data graph does not change while ctx is in use.
  ctx.instances.emplace(key, answer);
  return answer;
}

// The list has to agree with the cases of check_term_constraint: a kind missing here is passed on
// to the other checks by check_constraint, and one listed without a case there passes every value.
bool is_term_constraint(ConstraintKind kind) {
  switch (kind) {
    case K::Class: case K::Datatype: case K::NodeKind: case K::MinCount: case K::MaxCount:
    case K::MinLength: case K::MaxLength: case K::Pattern: case K::LanguageIn:
    case K::UniqueLang: case K::SingleLine: case K::HasValue: case K::In: case K::RootClass:
      return true;
    default: return false;
  }
}

ShaclResult<void> check_constraint(ValidationContext& ctx, const Shape& shape,
                                   const Constraint& c, TermId focus,
                                   const std::vector<TermId>& values, std::uint32_t depth,
                                   Results& results) {
  // UniqueValuesFor leaves without a result before the dispatch. The shape-based checks come last
  // and take whatever the two tests did not claim; depth is handed to them alone, as they go into
  // other shapes.
  if (c.kind == K::UniqueValuesFor) return {};  // the second pass of the driver
  if (is_term_constraint(c.kind)) return check_term_constraint(ctx, shape, c, focus, values, results);
  if (is_comparison(c.kind)) return check_comparison(ctx, shape, c, focus, values, results);
  return check_shape_based(ctx, shape, c, focus, values, depth, results);
}

ShaclResult<void> check_term_constraint(ValidationContext& ctx, const Shape& shape,
                                        const Constraint& c, TermId focus,
                                        const std::vector<TermId>& values, Results& results) {
  const ShaclVocab& v = ctx.vocab;
  auto fail = [&](std::optional<TermId> value, TermId component) {
    results.push_back(new_result(shape, focus, value, component));
  };
  switch (c.kind) {
    case K::MinCount:
      // Both counts rely on values being free of repeats, as value_nodes leaves them. Their
      // results carry no value, since they concern the whole set.
      if (values.size() < c.count) fail(std::nullopt, v.MinCountConstraintComponent);
      return {};
    case K::MaxCount:
      if (values.size() > c.count) fail(std::nullopt, v.MaxCountConstraintComponent);
      return {};
    case K::HasValue:
      if (std::find(values.begin(), values.end(), c.term) == values.end()) {
        fail(std::nullopt, v.HasValueConstraintComponent);
      }
      return {};
    case K::UniqueLang: {
      std::vector<std::string> seen, repeated;
      for (TermId value : values) {
        QUARN_TRY(auto tag, language_tag_of(ctx, value));
        if (!tag) continue;
        // A tag enters repeated at its second occurrence and not again: en, en, en, fr gives one
        // result, not two.
        if (std::find(seen.begin(), seen.end(), *tag) == seen.end()) {
          seen.push_back(*tag);
        } else if (std::find(repeated.begin(), repeated.end(), *tag) == repeated.end()) {
          repeated.push_back(*tag);
        }
      }
      for (std::size_t i = 0; i < repeated.size(); ++i) fail(std::nullopt, v.UniqueLangConstraintComponent);
      return {};
    }
    // The kinds above judge the values as a set and have returned; those below judge one value at
    // a time, so they pass when values is empty.
    default: break;
  }
  for (TermId value : values) {
    QUARN_CHECK(ctx.step());
    bool passes = true;
    TermId component{};
    switch (c.kind) {
      case K::Class: {
        component = v.ClassConstraintComponent;
        // One class of the list is enough; with passes starting as false, an empty list fails.
        passes = false;
        for (TermId cls : c.terms) {
          QUARN_TRY(passes, is_instance_of(ctx, value, cls));
          if (passes) break;
        }
        break;
      }
      case K::Datatype: {
        component = v.DatatypeConstraintComponent;
        QUARN_TRY(ValueDatatype type, datatype_of(ctx, value));
        passes = type.id && std::find(c.terms.begin(), c.terms.end(), *type.id) != c.terms.end();
        // The id alone cannot settle it for a dictionary literal: abc typed as xsd:integer has the
        // right datatype and fails the lexical check.
        if (passes && type.literal) {
          passes = xsd::is_valid_lexical(type.literal->datatype(), type.literal->value(),
                                         NATIVE_ENGINE.lexical_forms);
        }
        break;
      }
      case K::NodeKind:
        component = v.NodeKindConstraintComponent;
        passes = node_kind_passes(c, value);
        break;
      case K::MinLength:
      case K::MaxLength: {
        component = c.kind == K::MinLength ? v.MinLengthConstraintComponent : v.MaxLengthConstraintComponent;
        QUARN_TRY(auto text, value_text(ctx, value));
        if (!text) {
          passes = false;
        } else {
          // The bounds are in characters, so the byte size of the text would be too large for
          // non-ASCII values.
          std::size_t length = util::utf8_length(*text);
          passes = c.kind == K::MinLength ? length >= c.count : length <= c.count;
        }
        break;
      }
      case K::Pattern: {
        component = v.PatternConstraintComponent;
        if (value.kind() == core::TermKind::BlankNode) {
          passes = false;
          break;
        }
        QUARN_TRY(auto text, value_text(ctx, value));
        if (!text) {
          passes = false;
          break;
        }
        // The regex may match anywhere in the text unless it is anchored. An empty answer means
        // the match was interrupted, which is returned as an error instead of counting as a
        // failing value.
        auto matched = xsd::partial_match(*text, *c.pattern.regex);
        if (!matched) return std::unexpected(ShaclError::interrupted());
        passes = *matched;
        break;
      }
      case K::LanguageIn: {
        component = v.LanguageInConstraintComponent;
        QUARN_TRY(auto tag, language_tag_of(ctx, value));
        passes = tag && language_matches(c.ranges, *tag);
        break;
      }
      case K::SingleLine: {
        component = v.SingleLineConstraintComponent;
        QUARN_TRY(auto term, ctx.decode(value));
        passes = term && term->is_literal() && !has_line_break(term->value());
        break;
      }
      case K::In:
        component = v.InConstraintComponent;
        passes = std::find(c.terms.begin(), c.terms.end(), value) != c.terms.end();
        break;
      case K::RootClass: {
        component = v.RootClassConstraintComponent;
        QUARN_TRY(passes, has_root(ctx, value, c.term));
        break;
      }
      default: break;
    }
    if (!passes) fail(value, component);
  }
  return {};
}

}  // namespace quarn::shacl::native
