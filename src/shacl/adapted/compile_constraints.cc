// The constraint parameters of one shape node, read in evaluation order.
#include <array>

#include "shacl/adapted/shapes.h"
#include "shacl/common/shape_pattern.h"
#include "xsd/number_text.h"

namespace quarn::shacl::adapted {
namespace {

using K = ConstraintKind;

// The characters with the Unicode White_Space property, in UTF-8.
constexpr std::array<std::string_view, 25> WHITE_SPACE{
    "\x09", "\x0A", "\x0B", "\x0C", "\x0D", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Passes over the table repeat until one strips nothing, because a single pass tries the
// characters in table order only: " \t5" loses the space in the first pass and the tab in the
// second. Whole UTF-8 sequences are matched, so no character is cut in half. The result looks into
// the caller's bytes.
std::string_view trim_white_space(std::string_view text) {
  for (bool changed = true; changed && !text.empty();) {
    changed = false;
    for (std::string_view space : WHITE_SPACE) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        changed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        changed = true;
      }
    }
  }
  return text;
}

// A term without text and a text that does not read as an integer give the same error, in which
// `name` is the parameter to blame. White space around the digits is dropped first, so " 3 " reads
// as 3.
EngineResultOf<std::uint32_t> parse_count(const TermTable& terms, LocalTermId term,
                                          std::string_view name) {
  auto fail = [&] {
    return std::unexpected(EngineError::invalid(std::string(name) + " is not a non-negative integer"));
  };
  auto text = terms.text(term);
  if (!text) return fail();
  auto value = xsd::read_integer<std::uint32_t>(trim_white_space(*text), xsd::IntegerSigns::PlusOnly);
  if (!value) return fail();
  return *value;
}

// Collects the constraints of one node into `out`; the methods that return a result stop at their
// first error. The order of the fields matters: the callers' braces fill the first three, and `v`,
// `g` and `terms` are then bound from `context`, which must outlive the reader.
struct Reader {
  EngineCompileContext& context;
  LocalTermId node;
  const EnginePath* path;  // present exactly for property shapes
  const EngineVocab& v = context.vocab;
  const ModelGraph& g = context.graph;
  const TermTable& terms = context.terms;
  // Positions count: `annotate` later keeps a shape's annotations in a list parallel to this one.
  std::vector<EngineConstraint> out;

  // Every value, even one whose triple is annotated as deactivated; `active` leaves those out.
  std::vector<LocalTermId> all(LocalTermId predicate) const {
    std::vector<LocalTermId> values;
    g.objects(node, predicate, values);
    return values;
  }
  std::vector<LocalTermId> active(LocalTermId predicate) const {
    return active_values(context, node, predicate);
  }
  // The lowest-numbered value (ADAPTED_ENGINE.lowest_value_and_text_flags).
  std::optional<LocalTermId> first(LocalTermId predicate) const {
    // Ties this method to the engine setting: if the setting is turned off, the build stops here
    // rather than the choice of value changing unnoticed.
    static_assert(ADAPTED_ENGINE.lowest_value_and_text_flags);
    return g.first_object(node, predicate);
  }
  // Only the value that `first` picks counts, and a missing one reads as false.
  bool flag(LocalTermId predicate) const { return is_true_value(terms, first(predicate)); }

  // Only a blank node with an rdf:first is tried as a list. Anything else, a malformed list
  // included, comes back as a single value, so this never fails.
  std::vector<LocalTermId> list_or_single(LocalTermId value) const {
    if (terms.is_blank(value) && g.first_object(value, v.first)) {
      if (auto members = list_members(g, value, v)) return *members;
    }
    return {value};
  }

  void add(EngineConstraint c) { out.push_back(std::move(c)); }

  // Each value gives a constraint of its own, so two different counts on one shape are both
  // checked rather than merged into the stricter one.
  EngineResultOf<void> counts(LocalTermId predicate, K kind, std::string_view name) {
    for (LocalTermId value : active(predicate)) {
      auto count = parse_count(terms, value, name);
      if (!count) return std::unexpected(count.error());
      add({.kind = kind, .count = *count});
    }
    return {};
  }

  // `every_value` decides whether a value whose triple is annotated as deactivated still counts:
  // true reads through `all`, false through `active`.
  EngineResultOf<void> compared_paths(LocalTermId predicate, K kind, bool every_value) {
    for (LocalTermId value : every_value ? all(predicate) : active(predicate)) {
      auto path = compile_engine_path(value, g, terms, v, 0);
      if (!path) return std::unexpected(path.error());
      add({.kind = kind, .compared_path = std::move(*path)});
    }
    return {};
  }

  // Stores an index, not a pointer, since the vector of shapes may move as it grows. A node seen
  // for the first time gets a placeholder and is queued, not compiled here, so shapes that refer
  // to each other in a circle are no problem.
  void shape_refs(LocalTermId predicate, K kind) {
    for (LocalTermId value : active(predicate)) {
      add({.kind = kind, .shape = context.shape_index_for(value)});
    }
  }

  // Each value must be a list and becomes one constraint holding the shapes of its members; two
  // sh:or values are therefore two separate constraints.
  EngineResultOf<void> logical(LocalTermId predicate, K kind) {
    for (LocalTermId value : all(predicate)) {
      auto members = list_members(g, value, v);
      if (!members) return std::unexpected(EngineError::invalid("logical constraint is not a list"));
      EngineConstraint c{.kind = kind};
      for (LocalTermId member : *members) c.shapes.push_back(context.shape_index_for(member));
      add(std::move(c));
    }
    return {};
  }

  // One flags text serves all the patterns of the shape; without sh:flags, or when its value has
  // no text, it is empty.
  EngineResultOf<void> patterns() {
    auto flags_term = first(v.flags);
    std::string_view flags = flags_term ? terms.text(*flags_term).value_or("") : "";
    for (LocalTermId value : active(v.pattern)) {
      auto text = terms.text(value);
      if (!text) return std::unexpected(EngineError::invalid("sh:pattern is not a string"));
      auto compiled = compile_shape_pattern(*text, flags, ADAPTED_ENGINE);
      // An unknown flag is told apart from a bad expression so that the message points at sh:flags
      // and not at the pattern.
      if (!compiled && compiled.error().kind == ShapePatternError::Kind::UnknownFlag) {
        return std::unexpected(
            EngineError::invalid("unsupported sh:flags value '" + compiled.error().text + "'"));
      }
      if (!compiled) {
        return std::unexpected(EngineError::invalid("invalid sh:pattern: " + compiled.error().text));
      }
      add({.kind = K::Pattern, .regex = std::move(*compiled)});
    }
    return {};
  }

  // Goes up from this property shape to each parent that lists it under sh:property, then down to
  // the parent's other property shapes, gathering their qualified value shapes. If a parent has
  // this shape, B with Q1 and C with Q1 and Q2, the result is the indexes of Q1 and Q2, once each.
  std::vector<ShapeIndex> qualified_siblings() {
    std::vector<LocalTermId> parents, shapes;
    g.subjects(v.property, node, parents);
    for (LocalTermId parent : parents) {
      for (const TripleIds& t : g.with_subject_predicate(parent, v.property)) {
        if (t.o == node) continue;
        g.objects(t.o, v.qualifiedValueShape, shapes);
      }
    }
    // A shape's own qualified value shape is never its own sibling, even when another
    // sibling uses the same one: otherwise nothing could conform to it.
    std::vector<LocalTermId> own = all(v.qualifiedValueShape);
    std::vector<ShapeIndex> siblings;
    for (LocalTermId q : shapes) {
      if (std::find(own.begin(), own.end(), q) != own.end()) continue;
      siblings.push_back(context.shape_index_for(q));
    }
    // The same shape can come in through two parents or two siblings; `std::unique` drops only
    // adjacent repeats, hence the sort first.
    std::sort(siblings.begin(), siblings.end());
    siblings.erase(std::unique(siblings.begin(), siblings.end()), siblings.end());
    return siblings;
  }

  // The counts and the disjoint flag belong to the node, so each qualified value shape gets the
  // same ones. They are read only inside the loop: without an active sh:qualifiedValueShape, even
  // a malformed count raises no error. A missing count leaves its field at the default.
  EngineResultOf<void> qualified() {
    for (LocalTermId q : active(v.qualifiedValueShape)) {
      EngineConstraint c{.kind = K::QualifiedValueShape, .shape = context.shape_index_for(q)};
      if (auto min = first(v.qualifiedMinCount)) {
        auto count = parse_count(terms, *min, "sh:qualifiedMinCount");
        if (!count) return std::unexpected(count.error());
        c.min_count = *count;
      }
      if (auto max = first(v.qualifiedMaxCount)) {
        auto count = parse_count(terms, *max, "sh:qualifiedMaxCount");
        if (!count) return std::unexpected(count.error());
        c.max_count = *count;
      }
      c.flag = flag(v.qualifiedValueShapesDisjoint);
      if (c.flag) c.shapes = qualified_siblings();
      add(std::move(c));
    }
    return {};
  }

  // One constraint per value: the paths of its list members, or of the value itself.
  EngineResultOf<void> unique_values_for() {
    for (LocalTermId value : active(v.uniqueValuesFor)) {
      // The value itself is kept in `term` because `annotation_matches` compares it with the
      // object of the annotated triple.
      EngineConstraint c{.kind = K::UniqueValuesFor, .term = value};
      for (LocalTermId member : list_or_single(value)) {
        auto path = compile_engine_path(member, g, terms, v, 0);
        if (!path) return std::unexpected(path.error());
        c.key_paths.push_back(std::move(*path));
      }
      add(std::move(c));
    }
    return {};
  }

  // sh:sparql, every value; a constraint whose own sh:deactivated is "true" is left out.
  EngineResultOf<void> sparql_constraints() {
    for (LocalTermId value : all(v.sparql)) {
      if (is_true_value(terms, g.first_object(value, v.deactivated))) continue;
      auto compiled = compile_sparql(context, value, path);
      if (!compiled) return std::unexpected(compiled.error());
      // Shared and const, so that copies of the constraint use one compiled query.
      add({.kind = K::Sparql, .sparql = std::make_shared<const CompiledSparql>(std::move(*compiled))});
    }
    return {};
  }

  // The order of the steps is the order of the constraints in `out`, and it also settles which
  // error is reported when a shape has several, since the first one ends the reading.
  EngineResultOf<void> read() {
#define QUARN_TRY_STEP(expr) \
  if (auto step = (expr); !step) return step
    // A list is one constraint with several terms, while separate values are separate constraints:
    // the list (A B) adds one constraint with two terms, but the values A and B add two with one
    // term each.
    for (LocalTermId value : active(v.class_)) add({.kind = K::Class, .terms = list_or_single(value)});
    for (LocalTermId value : active(v.datatype)) add({.kind = K::Datatype, .terms = list_or_single(value)});
    for (LocalTermId value : active(v.nodeKind)) {
      EngineConstraint c{.kind = K::NodeKind};
      for (LocalTermId member : list_or_single(value)) {
        // Relies on the vocabulary numbering the node kinds without gaps from `IRI` to
        // `IRIOrLiteral`, in the order of `NodeKindCode`: the code is the distance from `IRI`, so
        // were that 40, a member 42 would give code 2. Reordering either side alone would break
        // this.
        if (member < v.IRI || member > v.IRIOrLiteral) {
          return std::unexpected(EngineError::invalid("sh:nodeKind is not a known node kind"));
        }
        c.node_kinds.push_back(static_cast<NodeKindCode>(member - v.IRI));
      }
      add(std::move(c));
    }
    QUARN_TRY_STEP(counts(v.minCount, K::MinCount, "sh:minCount"));
    QUARN_TRY_STEP(counts(v.maxCount, K::MaxCount, "sh:maxCount"));
    const std::pair<LocalTermId, K> ranges[] = {{v.minExclusive, K::MinExclusive},
                                                 {v.minInclusive, K::MinInclusive},
                                                 {v.maxExclusive, K::MaxExclusive},
                                                 {v.maxInclusive, K::MaxInclusive}};
    // The bounds are kept as terms, with no check here of what they hold.
    for (auto [predicate, kind] : ranges) {
      for (LocalTermId value : active(predicate)) add({.kind = kind, .term = value});
    }
    QUARN_TRY_STEP(counts(v.minLength, K::MinLength, "sh:minLength"));
    QUARN_TRY_STEP(counts(v.maxLength, K::MaxLength, "sh:maxLength"));
    QUARN_TRY_STEP(patterns());
    // Unlike sh:class, a single value is not accepted in place of a list.
    for (LocalTermId value : active(v.languageIn)) {
      auto members = list_members(g, value, v);
      if (!members) return std::unexpected(EngineError::invalid("sh:languageIn is not a well-formed list"));
      add({.kind = K::LanguageIn, .terms = std::move(*members)});
    }
    if (flag(v.uniqueLang)) add({.kind = K::UniqueLang});
    QUARN_TRY_STEP(compared_paths(v.equals, K::Equals, true));
    QUARN_TRY_STEP(compared_paths(v.disjoint, K::Disjoint, true));
    QUARN_TRY_STEP(compared_paths(v.lessThan, K::LessThan, true));
    QUARN_TRY_STEP(compared_paths(v.lessThanOrEquals, K::LessThanOrEquals, true));
    shape_refs(v.not_, K::Not);
    QUARN_TRY_STEP(logical(v.and_, K::And));
    QUARN_TRY_STEP(logical(v.or_, K::Or));
    QUARN_TRY_STEP(logical(v.xone, K::Xone));
    shape_refs(v.node, K::Node);
    shape_refs(v.property, K::Property);
    QUARN_TRY_STEP(qualified());
    // Both accepted values add the constraint, and its flag tells sh:ByTypes from plain true. With
    // any other value nothing is added and sh:ignoredProperties is not looked at.
    if (auto closed = first(v.closed); closed && (*closed == v.ByTypes || is_true_value(terms, closed))) {
      EngineConstraint c{.kind = K::Closed, .flag = *closed == v.ByTypes};
      // A malformed list reads as no list, but one that loops is refused, as every looped
      // list is (walk_list reads as many members as the graph has triples before it gives up,
      // which only a loop reaches).
      if (auto ignored = first(v.ignoredProperties)) {
        std::vector<LocalTermId> members;
        // `members` is filled even when the walk fails, and its size tells why: in a graph of 500
        // triples a loop leaves 500 members, while a list broken after two leaves 2 and the
        // constraint without ignored properties.
        if (walk_list(g, *ignored, v, members)) {
          c.terms = std::move(members);
        } else if (members.size() == g.size()) {
          return std::unexpected(
              EngineError::invalid("sh:ignoredProperties is a list that comes back on itself"));
        }
      }
      add(std::move(c));
    }
    for (LocalTermId value : active(v.hasValue)) add({.kind = K::HasValue, .term = value});
    for (LocalTermId value : active(v.in_)) {
      auto members = list_members(g, value, v);
      if (!members) return std::unexpected(EngineError::invalid("sh:in is not a well-formed list"));
      add({.kind = K::In, .terms = std::move(*members)});
    }
    QUARN_TRY_STEP(counts(v.minListLength, K::MinListLength, "sh:minListLength"));
    QUARN_TRY_STEP(counts(v.maxListLength, K::MaxListLength, "sh:maxListLength"));
    // Goes with each reifier shape; without an active sh:reifierShape it adds no constraint.
    bool required = flag(v.reificationRequired);
    for (LocalTermId value : active(v.reifierShape)) {
      add({.kind = K::ReifierShape, .shape = context.shape_index_for(value), .flag = required});
    }
    shape_refs(v.memberShape, K::MemberShape);
    if (flag(v.uniqueMembers)) add({.kind = K::UniqueMembers});
    if (flag(v.singleLine)) add({.kind = K::SingleLine});
    QUARN_TRY_STEP(compared_paths(v.subsetOf, K::SubsetOf, false));
    for (LocalTermId value : active(v.rootClass)) add({.kind = K::RootClass, .term = value});
    shape_refs(v.someValue, K::SomeValue);
    QUARN_TRY_STEP(unique_values_for());
    QUARN_TRY_STEP(sparql_constraints());
    for (LocalTermId value : active(v.expression)) add({.kind = K::Expression, .term = value});
    for (LocalTermId value : active(v.nodeByExpression)) {
      add({.kind = K::NodeByExpression, .term = value});
    }
    // Takes `out` itself rather than returning a list, and runs last, after the built-in
    // parameters.
    QUARN_TRY_STEP(compile_sparql_components(context, node, path, out));
#undef QUARN_TRY_STEP
    return {};
  }
};

}  // namespace

// Drops a value when its triple (node, predicate, value) is reified by something whose
// sh:deactivated is "true"; one such reifier is enough. The values left keep their order. Without
// triple terms nothing can be reified, so the early return spares the lookups.
std::vector<LocalTermId> active_values(const EngineCompileContext& context, LocalTermId node,
                                       LocalTermId predicate) {
  std::vector<LocalTermId> values;
  context.graph.objects(node, predicate, values);
  if (!context.terms.has_triple_terms()) return values;
  std::erase_if(values, [&](LocalTermId o) {
    auto triple = context.terms.find_triple(node, predicate, o);
    if (!triple) return false;
    // These entries come rotated, so `t.o` is the subject, that is the reifier, and not the object
    // of rdf:reifies.
    for (const TripleIds& t : context.graph.with_predicate_object(context.vocab.reifies, *triple)) {
      if (is_true_value(context.terms, context.graph.first_object(t.o, context.vocab.deactivated))) {
        return true;
      }
    }
    return false;
  });
  return values;
}

// Compares the text exactly, with no trimming: "1" and " true" are not true, and neither is a
// missing term or one without text.
bool is_true_value(const TermTable& terms, std::optional<LocalTermId> term) {
  static_assert(ADAPTED_ENGINE.lowest_value_and_text_flags);
  return term && terms.text(*term) == std::optional<std::string_view>("true");
}

// Gives all the constraints or the first error, never a partial list. `path` is null for a node
// shape. The call may add shapes to `context.shapes`, so a caller must not hold a reference into
// that vector across it.
EngineResultOf<std::vector<EngineConstraint>> compile_engine_constraints(
    EngineCompileContext& context, LocalTermId shape_node, const EnginePath* path) {
  Reader reader{context, shape_node, path};
  if (auto read = reader.read(); !read) return std::unexpected(read.error());
  // A member of a local is not moved from on its own, so without the move the whole list would be
  // copied.
  return std::move(reader.out);
}

}  // namespace quarn::shacl::adapted
