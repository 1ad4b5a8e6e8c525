/*
 * Compiles the shapes graph into the lists of shapes and paths that the native engine runs.
 * compile_shapes sets up one CompileContext, collect_shapes gathers the candidate nodes, and
 * parse_shape compiles each one once, coming back to itself through sh:targetWhere and shape
 * references. All steps share the context: its indexes stop repeated work and end cycles, and its
 * caches are filled at first use. The first error, from the store or from a shape that cannot be
 * run, ends the whole compilation, so no partial result is returned. The small readers at the end
 * serve the other compilation steps too.
 */
#include "shacl/native/compile_shapes.h"

#include <algorithm>
#include <string>

#include "shacl/common/engine_differences.h"
#include "shacl/native/compile_context.h"
#include "util/error.h"
#include "xsd/number_text.h"

namespace quarn::shacl::native {

// Local names, compared without the namespace. A name missing here makes the shape that uses it
// fail to compile, as sh:target does, so a predicate is to be added only together with its
// handling. The size is fixed at 65: a further name needs a larger number, while a removed one
// would leave an empty entry if the number stayed.
const std::string_view NATIVE_SHAPE_PREDICATES[65] = {
    "targetClass", "targetNode", "targetSubjectsOf", "targetObjectsOf", "targetWhere", "path",
    "property", "node", "deactivated", "severity", "message", "inversePath", "alternativePath",
    "zeroOrMorePath", "oneOrMorePath", "zeroOrOnePath", "class", "datatype", "nodeKind",
    "minCount", "maxCount", "minInclusive", "maxInclusive", "minExclusive", "maxExclusive",
    "minLength", "maxLength", "pattern", "flags", "languageIn", "uniqueLang", "equals",
    "disjoint", "lessThan", "lessThanOrEquals", "not", "and", "or", "xone", "closed",
    "ignoredProperties", "hasValue", "in", "qualifiedValueShape", "qualifiedMinCount",
    "qualifiedMaxCount", "qualifiedValueShapesDisjoint", "minListLength", "maxListLength",
    "uniqueMembers", "memberShape", "singleLine", "subsetOf", "uniqueValuesFor", "someValue",
    "rootClass", "nodeByExpression", "reifierShape", "reificationRequired", "name",
    "description", "order", "group", "defaultValue", "rule",
};

namespace {

// Sorting comes first because std::unique drops only neighbouring duplicates: 7, 3, 7 becomes 3,
// 7.
void sort_unique(std::vector<TermId>& nodes) {
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

// The sh:path of every sh:parameter value in the shapes graph: the predicates by which a shape
// uses a constraint component the shapes graph declares.
ShaclResult<TermSet> read_component_parameters(const CompileContext& ctx) {
  TermSet out;
  // sh:parameter is a MODEL_ONLY term without a fixed Vocab id, so its id is looked up by text.
  auto parameter = ctx.shapes.storage->lookup(
      rdf::Term::iri(std::string(SHACL_NAMESPACE) + "parameter"));
  if (!parameter) return std::unexpected(ShaclError::storage(std::move(parameter.error())));
  // A term the store does not know occurs in no triple, so no component is declared.
  if (!*parameter) return out;
  QUARN_TRY(auto declarations, ctx.shapes.objects_of_predicate(**parameter));
  for (TermId declaration : declarations) {
    QUARN_TRY(auto path, ctx.shapes.first_object(declaration, ctx.vocab.path));
    if (path) out.insert(*path);
  }
  return out;
}

// Refuses an sh: predicate outside NATIVE_SHAPE_PREDICATES, and a parameter of a constraint
// component declared in the shapes graph (which only SPARQL can run), the first in scan order.
ShaclResult<void> check_shape_predicates(CompileContext& ctx, TermId node) {
  QUARN_TRY(auto predicates, ctx.shapes.predicates_of(node));
  std::string_view ns = SHACL_NAMESPACE;
  for (TermId predicate : predicates) {
    auto known = ctx.checked_predicates.find(predicate);
    if (known != ctx.checked_predicates.end()) {
      // A refused predicate goes on past this point, so that its message is built again from the
      // IRI.
      if (known->second) continue;
    }
    QUARN_TRY(auto term, decode_term(*ctx.shapes.storage, predicate));
    std::string iri = term && term->is_iri() ? term->value() : std::string();
    // A predicate that is not an IRI, or has no dictionary entry, has an empty text here and takes
    // this branch. So does the bare namespace IRI, which leaves no local name to compare.
    if (iri.size() <= ns.size() || !iri.starts_with(ns)) {
      if (!ctx.component_parameters) {
        QUARN_TRY(auto read, read_component_parameters(ctx));
        ctx.component_parameters = std::move(read);
      }
      bool allowed = !ctx.component_parameters->contains(predicate);
      ctx.checked_predicates.emplace(predicate, allowed);
      if (!allowed) {
        return std::unexpected(not_implemented(
            "<" + iri + ">, a parameter of a constraint component the shapes graph declares,"));
      }
      continue;
    }
    std::string_view local = std::string_view(iri).substr(ns.size());
    // For example, sh:minCount leaves "minCount", which is listed, while sh:target leaves
    // "target", which is not.
    bool allowed = std::find(std::begin(NATIVE_SHAPE_PREDICATES), std::end(NATIVE_SHAPE_PREDICATES),
                             local) != std::end(NATIVE_SHAPE_PREDICATES);
    ctx.checked_predicates.emplace(predicate, allowed);
    if (!allowed) return std::unexpected(not_implemented("sh:" + std::string(local)));
  }
  return {};
}

// Every rdf:reifies triple of the shapes graph whose triple term's subject and predicate the
// store knows, in scan order (a reifier named twice is taken twice).
ShaclResult<std::vector<Reification>> read_reifications(const CompileContext& ctx) {
  std::vector<Reification> out;
  const store::Storage& storage = *ctx.shapes.storage;
  QUARN_TRY(auto reifiers, ctx.shapes.subjects_of_predicate(ctx.vocab.reifies));
  for (TermId reifier : reifiers) {
    QUARN_TRY(auto triples, ctx.shapes.objects_of(reifier, ctx.vocab.reifies));
    for (TermId triple : triples) {
      QUARN_TRY(auto term, decode_term(storage, triple));
      // rdf:reifies may also point at something other than a triple term, which can annotate
      // nothing.
      if (!term || !term->is_triple()) continue;
      const rdf::Triple& parts = term->triple();
      auto lookup = [&](const rdf::Term& t) -> ShaclResult<std::optional<TermId>> {
        auto id = storage.lookup(t);
        if (!id) return std::unexpected(ShaclError::storage(std::move(id.error())));
        return *id;
      };
      QUARN_TRY(auto subject, lookup(parts.subject));
      QUARN_TRY(auto predicate, lookup(parts.predicate));
      QUARN_TRY(auto object, lookup(parts.object));
      // An unknown object is kept, because the kinds in plain_parameter are matched without
      // looking at it. The predicate is present in every record that is kept, and
      // collect_constraint_annotations dereferences it on that ground.
      if (!subject || !predicate) continue;
      out.push_back({reifier, *subject, predicate, object});
    }
  }
  return out;
}

// The parameter of the constraint kinds an annotation names by predicate alone.
std::optional<TermId> plain_parameter(const ShaclVocab& v, ConstraintKind kind) {
  // With these kinds one reified triple annotates all constraints of that kind on the shape,
  // whatever value the triple names.
  switch (kind) {
    case ConstraintKind::Class: return v.class_;
    case ConstraintKind::Datatype: return v.datatype;
    case ConstraintKind::NodeKind: return v.nodeKind;
    case ConstraintKind::MinCount: return v.minCount;
    case ConstraintKind::MaxCount: return v.maxCount;
    case ConstraintKind::MinLength: return v.minLength;
    case ConstraintKind::MaxLength: return v.maxLength;
    case ConstraintKind::Pattern: return v.pattern;
    case ConstraintKind::LanguageIn: return v.languageIn;
    case ConstraintKind::UniqueLang: return v.uniqueLang;
    case ConstraintKind::Closed: return v.closed;
    case ConstraintKind::In: return v.in_;
    case ConstraintKind::SingleLine: return v.singleLine;
    default: return std::nullopt;
  }
}

// The parameter of the constraint kinds an annotation names by predicate and value.
std::optional<TermId> valued_parameter(const ShaclVocab& v, ConstraintKind kind) {
  // Here the value decides: an annotation on sh:hasValue 5 leaves the constraint for sh:hasValue 6
  // alone.
  switch (kind) {
    case ConstraintKind::MinInclusive: return v.minInclusive;
    case ConstraintKind::MaxInclusive: return v.maxInclusive;
    case ConstraintKind::MinExclusive: return v.minExclusive;
    case ConstraintKind::MaxExclusive: return v.maxExclusive;
    case ConstraintKind::HasValue: return v.hasValue;
    default: return std::nullopt;
  }
}

// For these kinds Constraint::index is a position in the shape list, which is how states finds the
// referenced node.
bool refers_to_shape(ConstraintKind kind) {
  return kind == ConstraintKind::Not || kind == ConstraintKind::Node ||
         kind == ConstraintKind::Property || kind == ConstraintKind::MemberShape ||
         kind == ConstraintKind::SomeValue;
}

// Whether the reified triple (shape, p, o) states the constraint.
bool states(const CompileContext& ctx, const Constraint& c, TermId p, std::optional<TermId> o) {
  const ShaclVocab& v = ctx.vocab;
  if (auto parameter = plain_parameter(v, c.kind)) return p == *parameter;
  if (auto parameter = valued_parameter(v, c.kind)) return p == *parameter && o == c.term;
  if (refers_to_shape(c.kind)) {
    bool shape_parameter = p == v.property || p == v.node || p == v.not_ ||
                           p == v.memberShape || p == v.someValue;
    // The node is set even in the placeholder of a shape still being compiled, so this comparison
    // also works for a shape that refers back to itself.
    return shape_parameter && o == ctx.shape_list[c.index].node;
  }
  // Kinds in none of the three groups, such as sh:equals or sh:and, cannot be annotated.
  return false;
}

// The result runs parallel to `constraints`: entry i belongs to constraint i, and stays at its
// defaults when nothing annotates it. Reading the reifications once and scanning them for each
// shape avoids going to the store again for every node.
ShaclResult<std::vector<ConstraintAnnotation>> collect_constraint_annotations(
    CompileContext& ctx, TermId node, const std::vector<Constraint>& constraints) {
  std::vector<ConstraintAnnotation> annotations(constraints.size());
  if (!ctx.reifications) {
    QUARN_TRY(auto read, read_reifications(ctx));
    ctx.reifications = std::move(read);
  }
  for (const Reification& r : *ctx.reifications) {
    if (r.subject != node) continue;
    QUARN_TRY(auto messages, ctx.shapes.objects_of(r.reifier, ctx.vocab.message));
    QUARN_TRY(auto severity, ctx.shapes.first_object(r.reifier, ctx.vocab.severity));
    QUARN_TRY(auto deactivation, ctx.shapes.first_object(r.reifier, ctx.vocab.deactivated));
    bool deactivates = false;
    if (deactivation) {
      QUARN_TRY(deactivates, is_true_literal(*ctx.shapes.storage, *deactivation));
    }
    // A reification that says none of the three things must not reach the loop, where it would
    // replace the messages and severity taken from an earlier one.
    if (!deactivates && !severity && messages.empty()) continue;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
      if (!states(ctx, constraints[i], *r.predicate, r.object)) continue;
      // When several reifications state the same constraint, the last in scan order gives both
      // messages and severity, whereas a deactivation by any of them stays.
      annotations[i].messages = messages;
      annotations[i].severity = severity;
      annotations[i].deactivated = annotations[i].deactivated || deactivates;
    }
  }
  return annotations;
}

// Fills the targets in a fixed order: the four plain kinds, then sh:targetWhere, then the implicit
// class. `shape` has to live outside ctx.shape_list, since the nested parse_shape call can grow
// that list and move its elements.
ShaclResult<void> parse_targets(CompileContext& ctx, TermId node, Shape& shape) {
  const ShaclVocab& v = ctx.vocab;
  const std::pair<TermId, Target::Kind> plain[] = {
      {v.targetNode, Target::Kind::TargetNode},
      {v.targetClass, Target::Kind::TargetClass},
      {v.targetSubjectsOf, Target::Kind::TargetSubjectsOf},
      {v.targetObjectsOf, Target::Kind::TargetObjectsOf},
  };
  for (auto [predicate, kind] : plain) {
    QUARN_TRY(auto values, ctx.shapes.objects_of(node, predicate));
    for (TermId value : values) shape.targets.push_back({kind, value});
  }
  QUARN_TRY(auto wheres, ctx.shapes.objects_of(node, v.targetWhere));
  for (TermId where : wheres) {
    // The condition is compiled as a shape of its own, and the target keeps its index beside the
    // node.
    QUARN_TRY(ShapeIndex index, parse_shape(ctx, where));
    shape.targets.push_back({Target::Kind::TargetWhere, where, index});
  }
  // A class that is also a shape targets its own instances.
  static_assert(!NATIVE_ENGINE.implicit_class_through_subclasses);
  QUARN_TRY(bool is_class, ctx.shapes.contains_triple(node, v.type, v.rdfs_Class));
  bool implicit = false;
  // rdfs:Class alone is not enough: the node also has to be typed sh:NodeShape or
  // sh:PropertyShape. Only types stated directly on the node count.
  if (is_class) {
    QUARN_TRY(implicit, ctx.shapes.contains_triple(node, v.type, v.NodeShape));
    if (!implicit) {
      QUARN_TRY(implicit, ctx.shapes.contains_triple(node, v.type, v.PropertyShape));
    }
  }
  // sh:ShapeClass stands for class and shape at once, so it needs no second type.
  if (!implicit) {
    QUARN_TRY(implicit, ctx.shapes.contains_triple(node, v.type, v.ShapeClass));
  }
  if (implicit) shape.targets.push_back({Target::Kind::TargetClass, node});
  return {};
}

// Reads everything of a shape but its index; the caller has reserved the index.
ShaclResult<Shape> read_shape(CompileContext& ctx, TermId node) {
  const ShaclVocab& v = ctx.vocab;
  Shape shape;
  shape.node = node;
  // The order of the steps decides which error a shape with several faults reports: path first,
  // then targets, then refused predicates, then constraints.
  QUARN_TRY(shape.path_node, ctx.shapes.first_object(node, v.path));
  if (shape.path_node) {
    QUARN_TRY(shape.path_index, parse_path(ctx, *shape.path_node, 0));
  }
  QUARN_CHECK(parse_targets(ctx, node, shape));
  QUARN_TRY(auto severity, ctx.shapes.first_object(node, v.severity));
  shape.severity = severity.value_or(v.Violation);
  QUARN_TRY(shape.messages, ctx.shapes.objects_of(node, v.message));
  QUARN_TRY(auto deactivated, ctx.shapes.first_object(node, v.deactivated));
  if (deactivated) {
    QUARN_TRY(shape.deactivated, is_true_literal(*ctx.shapes.storage, *deactivated));
  }
  // Checked before the constraints are compiled, so that a predicate this engine cannot run is
  // refused by name and not passed over.
  QUARN_CHECK(check_shape_predicates(ctx, node));
  QUARN_TRY(shape.constraints, parse_constraint(ctx, node));
  // Annotations need the finished constraints, since they are matched against kind, value and
  // referenced shape.
  QUARN_TRY(shape.annotations, collect_constraint_annotations(ctx, node, shape.constraints));
  return shape;
}

ShaclResult<ShapesIr> collect_shapes(CompileContext& ctx) {
  const ShaclVocab& v = ctx.vocab;
  std::vector<TermId> candidates;
  // Candidates come from two sides: nodes with a shape type, and nodes that use a target predicate
  // or sh:path without having to be typed. Shapes that are only referred to are reached later
  // through parse_shape.
  for (TermId type : {v.NodeShape, v.PropertyShape, v.ShapeClass}) {
    QUARN_TRY(auto typed, ctx.shapes.subjects_of(v.type, type));
    candidates.insert(candidates.end(), typed.begin(), typed.end());
  }
  // Subjects of sh:target and sh:targetWhere too: a shape with a target this engine cannot
  // resolve is refused rather than skipped, and one with sh:targetWhere is validated.
  for (TermId predicate : {v.targetClass, v.targetNode, v.targetSubjectsOf,
                           v.targetObjectsOf, v.target, v.targetWhere, v.path}) {
    QUARN_TRY(auto subjects, ctx.shapes.subjects_of_predicate(predicate));
    candidates.insert(candidates.end(), subjects.begin(), subjects.end());
  }
  // A node found both by type and by target appears several times. Sorting by id also makes the
  // order of compilation, and with it the shape indexes, independent of the order of the queries
  // above.
  sort_unique(candidates);
  for (TermId candidate : candidates) {
    QUARN_CHECK(parse_shape(ctx, candidate));
  }

  // The lists are moved out only now, when no parse_shape call can still add to them.
  ShapesIr ir;
  ir.shape_list = std::move(ctx.shape_list);
  ir.path_list = std::move(ctx.path_list);
  ir.shape_index = std::move(ctx.shape_index);
  for (ShapeIndex i = 0; i < ir.shape_list.size(); ++i) {
    if (!ir.shape_list[i].targets.empty()) ir.targeted.push_back(i);
  }
  // Targeted shapes run in order of their node ids, which can differ from index order because a
  // nested shape gets its index when first met.
  std::sort(ir.targeted.begin(), ir.targeted.end(), [&](ShapeIndex a, ShapeIndex b) {
    return ir.shape_list[a].node < ir.shape_list[b].node;
  });
  for (ShapeIndex i = 0; i < ir.shape_list.size(); ++i) {
    for (const Target& target : ir.shape_list[i].targets) {
      if (target.kind == Target::Kind::TargetClass) ir.class_targets[target.term].push_back(i);
    }
  }
  // A shape can name a class twice, for instance by sh:targetClass on itself and as an implicit
  // class; one entry is kept, so that the class leads to the shape once.
  for (auto& [cls, shapes] : ir.class_targets) {
    std::sort(shapes.begin(), shapes.end());
    shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
  }
  return ir;
}

}  // namespace

// Returns the index of the node's shape, compiling it if it is new. The lookup comes before the
// nesting check, so a cycle of references ends here and never runs into the limit. An index
// obtained during a cycle may still point at a placeholder, of which only node and severity can be
// relied on.
ShaclResult<ShapeIndex> parse_shape(CompileContext& ctx, TermId node) {
  if (auto known = ctx.shape_index.find(node); known != ctx.shape_index.end()) {
    return known->second;
  }
  // The limit is on calls under way, not on the number of shapes: it bounds the recursion for a
  // long chain of distinct shapes.
  if (ctx.nesting >= COMPILE_NESTING_LIMIT) {
    return std::unexpected(ShaclError::ill_formed_shapes(
        "shape references nest more than " + std::to_string(COMPILE_NESTING_LIMIT) +
        " deep in the shapes graph"));
  }
  // The index is reserved before anything is read, so a reference back to a shape still being
  // compiled finds it. The shape is built apart and moved in at the end: nested compilations
  // grow the list meanwhile.
  auto index = static_cast<ShapeIndex>(ctx.shape_list.size());
  Shape placeholder;
  placeholder.node = node;
  placeholder.severity = ctx.vocab.Violation;
  ctx.shape_list.push_back(std::move(placeholder));
  ctx.shape_index.emplace(node, index);
  ++ctx.nesting;
  // If this shape got index 3, nested ones take 4, 5 and so on before it returns, and the result
  // still goes to 3.
  auto shape = read_shape(ctx, node);
  --ctx.nesting;
  // The placeholder stays in the list on failure, but the error travels up through every caller
  // and the context is dropped with it.
  if (!shape) return std::unexpected(std::move(shape.error()));
  ctx.shape_list[index] = std::move(*shape);
  return index;
}

// `what` is the subject of the sentence, so a caller that adds an explanation closes it with a
// comma, as check_shape_predicates does.
ShaclError not_implemented(const std::string& what) {
  return ShaclError::unsupported(
      what + " is not implemented by engine=\"native\"; validate with engine=\"adapted\" instead");
}

// Two levels are kept apart: a failed read becomes a storage error, while an id without an entry
// is a success holding none.
ShaclResult<std::optional<rdf::Term>> decode_term(const store::Storage& storage, TermId id) {
  auto term = storage.decode(id);
  if (!term) return std::unexpected(ShaclError::storage(std::move(term.error())));
  return std::move(*term);
}

// The literal "1" is not accepted, although it is a valid xsd:boolean for true; sh:deactivated
// with "1" leaves a shape active.
ShaclResult<bool> is_true_literal(const store::Storage& storage, TermId id) {
  static_assert(!NATIVE_ENGINE.lowest_value_and_text_flags);
  QUARN_TRY(auto term, decode_term(storage, id));
  return term && term->is_literal() && term->value() == "true";
}

// The datatype is not looked at: "+5" reads as 5 even in a plain string, and "-1" as none.
ShaclResult<std::optional<std::uint64_t>> integer_value(const store::Storage& storage,
                                                        TermId id) {
  QUARN_TRY(auto term, decode_term(storage, id));
  if (!term || !term->is_literal()) return std::nullopt;
  return xsd::read_integer<std::uint64_t>(term->value(), xsd::IntegerSigns::PlusOnly);
}

// Blank nodes and triple terms have no text to give and read as none.
ShaclResult<std::optional<std::string>> term_text(const store::Storage& storage, TermId id) {
  QUARN_TRY(auto term, decode_term(storage, id));
  if (!term || !(term->is_iri() || term->is_literal())) return std::nullopt;
  return term->value();
}

ShaclResult<CompiledShapes> compile_shapes(const store::Storage& storage,
                                           const ValidationGraphs& graphs) {
  ShaclVocab vocab = ShaclVocab::make();
  // The values follow the field order of CompileContext. Both optional caches have to start empty,
  // since that is what triggers their first reading; component_parameters, the last field, gets
  // its empty state without a value here. The context refers to the local `vocab`, so it must not
  // outlive this call.
  CompileContext ctx{GraphView{graphs.shapes, &storage}, vocab, {}, {}, {}, {}, 0, {}, {}};
  QUARN_TRY(auto ir, collect_shapes(ctx));
  return CompiledShapes{graphs, std::move(ir), vocab};
}

}  // namespace quarn::shacl::native
