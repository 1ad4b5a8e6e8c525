// Shape discovery and the shape compiler: a pending list that never recurses, so cycles of
// shape references of any length compile, each shape once.
#include <algorithm>

#include "rdf/ntriples.h"
#include "shacl/adapted/shapes.h"
#include "shacl/common/engine_differences.h"
#include "util/hash_tables.h"
#include "xsd/number_text.h"

namespace quarn::shacl::adapted {
namespace {

// A term of the shapes graph as N-Triples writes it; a blank node with a type as "[ a <type> ]",
// which says more than its label.
std::string written_form(const EngineCompileContext& context, LocalTermId id) {
  if (context.terms.is_blank(id)) {
    if (auto type = context.graph.first_object(id, context.vocab.type))
      return "[ a " + rdf::to_ntriples(context.terms.to_rdf_term(*type)) + " ]";
  }
  return rdf::to_ntriples(context.terms.to_rdf_term(id));
}

using K = ConstraintKind;

// The subjects of the triples that make a node a shape: typed node and property shapes,
// subjects of targets and of every constraint parameter this engine reads or refuses, and
// of the parameters of declared SPARQL-based components, so that no shape is skipped
// silently.
std::vector<LocalTermId> discover_shapes(const ModelGraph& g, const EngineVocab& v) {
  std::vector<LocalTermId> nodes;
  for (LocalTermId type : {v.NodeShape, v.PropertyShape}) g.subjects(v.type, type, nodes);
  std::vector<LocalTermId> predicates{
      v.targetClass, v.targetNode, v.targetSubjectsOf, v.targetObjectsOf, v.target,
      v.targetWhere, v.class_, v.datatype, v.nodeKind, v.minCount, v.maxCount, v.minExclusive,
      v.minInclusive, v.maxExclusive, v.maxInclusive, v.minLength, v.maxLength, v.pattern,
      v.languageIn, v.uniqueLang, v.equals, v.disjoint, v.lessThan, v.lessThanOrEquals, v.not_,
      v.and_, v.or_, v.xone, v.node, v.property, v.qualifiedValueShape, v.closed, v.hasValue,
      v.in_, v.path, v.severity, v.sparql, v.expression, v.nodeByExpression, v.minListLength,
      v.maxListLength, v.memberShape, v.uniqueMembers, v.uniqueValuesFor, v.reifierShape,
      v.reificationRequired, v.singleLine, v.subsetOf, v.rootClass, v.someValue};
  // Rotated (sh:parameter, declaration, component) entries.
  for (const TripleIds& t : g.with_predicate(v.parameter)) {
    if (auto path = g.first_object(t.p, v.path)) predicates.push_back(*path);
  }
  sort_unique(predicates);
  for (LocalTermId p : predicates) {
    for (const TripleIds& t : g.with_predicate(p)) nodes.push_back(t.o);
  }
  sort_unique(nodes);
  return nodes;
}

// The parameter whose triples a constraint of this kind was read from.
LocalTermId parameter_of(K kind, const EngineVocab& v) {
  switch (kind) {
    case K::Class: return v.class_;
    case K::Datatype: return v.datatype;
    case K::NodeKind: return v.nodeKind;
    case K::MinCount: return v.minCount;
    case K::MaxCount: return v.maxCount;
    case K::MinExclusive: return v.minExclusive;
    case K::MinInclusive: return v.minInclusive;
    case K::MaxExclusive: return v.maxExclusive;
    case K::MaxInclusive: return v.maxInclusive;
    case K::MinLength: return v.minLength;
    case K::MaxLength: return v.maxLength;
    case K::Pattern: return v.pattern;
    case K::LanguageIn: return v.languageIn;
    case K::UniqueLang: return v.uniqueLang;
    case K::Equals: return v.equals;
    case K::Disjoint: return v.disjoint;
    case K::LessThan: return v.lessThan;
    case K::LessThanOrEquals: return v.lessThanOrEquals;
    case K::Not: return v.not_;
    case K::And: return v.and_;
    case K::Or: return v.or_;
    case K::Xone: return v.xone;
    case K::Node: return v.node;
    case K::Property: return v.property;
    case K::QualifiedValueShape:
    case K::Closed:
    case K::Sparql:
    case K::SparqlComponent: return NONE_ID;  // never annotated
    case K::Expression: return v.expression;
    case K::NodeByExpression: return v.nodeByExpression;
    case K::ReifierShape: return v.reifierShape;
    case K::HasValue: return v.hasValue;
    case K::In: return v.in_;
    case K::MinListLength: return v.minListLength;
    case K::MaxListLength: return v.maxListLength;
    case K::MemberShape: return v.memberShape;
    case K::UniqueMembers: return v.uniqueMembers;
    case K::SingleLine: return v.singleLine;
    case K::SubsetOf: return v.subsetOf;
    case K::RootClass: return v.rootClass;
    case K::SomeValue: return v.someValue;
    case K::UniqueValuesFor: return v.uniqueValuesFor;
  }
  return NONE_ID;
}

// Whether the annotated triple (shape, p, o) is the one constraint c was read from.
bool annotation_matches(const EngineConstraint& c, LocalTermId p, LocalTermId o,
                        const EngineCompileContext& context) {
  if (parameter_of(c.kind, context.vocab) != p) return false;
  switch (c.kind) {
    case K::MinExclusive:
    case K::MinInclusive:
    case K::MaxExclusive:
    case K::MaxInclusive:
    case K::HasValue:
    case K::RootClass:
    case K::Expression:
    case K::NodeByExpression:
    case K::UniqueValuesFor: return c.term == o;
    case K::Not:
    case K::Node:
    case K::Property:
    case K::ReifierShape:
    case K::MemberShape:
    case K::SomeValue: return context.shapes[c.shape].node == o;
    default: return true;
  }
}

void annotate(EngineCompileContext& context, EngineShape& shape) {
  const ModelGraph& g = context.graph;
  const EngineVocab& v = context.vocab;
  shape.annotations.assign(shape.constraints.size(), {});
  if (!context.terms.has_triple_terms() || g.with_predicate(v.reifies).empty()) return;
  for (const TripleIds& t : g.with_subject(shape.node)) {
    auto triple = context.terms.find_triple(shape.node, t.p, t.o);
    if (!triple) continue;
    std::vector<LocalTermId> reifiers;
    g.subjects(v.reifies, *triple, reifiers);
    for (LocalTermId reifier : reifiers) {
      EngineConstraintAnnotation annotation;
      g.objects(reifier, v.message, annotation.messages);
      annotation.severity = g.first_object(reifier, v.severity);
      if (annotation.messages.empty() && !annotation.severity) continue;
      for (std::size_t i = 0; i < shape.constraints.size(); ++i) {
        if (annotation_matches(shape.constraints[i], t.p, t.o, context)) {
          shape.annotations[i] = annotation;
        }
      }
    }
  }
}

EngineResultOf<void> compile_one(EngineCompileContext& context, ShapeIndex index) {
  const ModelGraph& g = context.graph;
  const EngineVocab& v = context.vocab;
  const TermTable& terms = context.terms;
  EngineShape shape;
  shape.node = context.shapes[index].node;
  LocalTermId node = shape.node;
  shape.path_node = g.first_object(node, v.path);
  if (shape.path_node) {
    auto path = compile_engine_path(*shape.path_node, g, terms, v, 0);
    if (!path) return std::unexpected(path.error());
    shape.path = std::move(*path);
  }
  shape.severity = g.first_object(node, v.severity).value_or(v.Violation);
  shape.deactivated = is_true_value(terms, g.first_object(node, v.deactivated));

  auto has_select = [&](LocalTermId value) { return g.first_object(value, v.select).has_value(); };
  for (const TripleIds& t : g.with_subject_predicate(node, v.targetNode)) {
    if (!has_select(t.o)) shape.targets.push_back({EngineTarget::Kind::TargetNode, t.o});
  }
  const std::pair<LocalTermId, EngineTarget::Kind> kinds[] = {
      {v.targetClass, EngineTarget::Kind::TargetClass},
      {v.targetSubjectsOf, EngineTarget::Kind::TargetSubjectsOf},
      {v.targetObjectsOf, EngineTarget::Kind::TargetObjectsOf},
      {v.targetWhere, EngineTarget::Kind::TargetWhere}};
  for (auto [predicate, kind] : kinds) {
    for (const TripleIds& t : g.with_subject_predicate(node, predicate)) {
      shape.targets.push_back({kind, t.o});
    }
  }
  // SPARQL-based targets: sh:target values, then sh:targetNode values, that carry sh:select.
  // A query that does not compile fails the shapes graph, and so does a custom target type (an
  // sh:target value without sh:select): dropping the target would validate nothing and report
  // conformance.
  for (const TripleIds& t : g.with_subject_predicate(node, v.target)) {
    if (!has_select(t.o)) {
      return std::unexpected(EngineError::unsupported(
          "a custom target type (a value of sh:target without sh:select) is not implemented: " +
          written_form(context, node) + " sh:target " + written_form(context, t.o)));
    }
  }
  for (LocalTermId predicate : {v.target, v.targetNode}) {
    for (const TripleIds& t : g.with_subject_predicate(node, predicate)) {
      if (!has_select(t.o)) continue;
      auto compiled = compile_sparql(context, t.o, nullptr);
      if (!compiled) return std::unexpected(compiled.error());
      shape.targets.push_back({.kind = EngineTarget::Kind::SparqlTarget,
                               .value = t.o,
                               .sparql = std::make_shared<const CompiledSparql>(std::move(*compiled))});
    }
  }
  // A shape that is a SHACL instance of rdfs:Class targets its own instances.
  static_assert(ADAPTED_ENGINE.implicit_class_through_subclasses);
  auto typed = g.with_subject_predicate(node, v.type);
  if (terms.is_iri(node) && std::any_of(typed.begin(), typed.end(), [&](const TripleIds& t) {
        return context.class_types.contains(t.o);
      })) {
    shape.targets.push_back({EngineTarget::Kind::ImplicitClass, node});
  }

  // Compiling the constraints may add shapes: the vector may move, so `shape` is local.
  auto constraints =
      compile_engine_constraints(context, node, shape.path ? &*shape.path : nullptr);
  if (!constraints) return std::unexpected(constraints.error());
  shape.constraints = std::move(*constraints);
  annotate(context, shape);
  g.objects(node, v.message, shape.messages);
  if (auto order = g.first_object(node, v.order)) {
    if (auto text = terms.text(*order)) shape.order = xsd::read_double(*text, xsd::FloatWords::AnyCase).value_or(0.0);
  }
  context.shapes[index] = std::move(shape);
  return {};
}

// rdfs:Class, sh:ShapeClass and every class below them over rdfs:subClassOf.
util::HashSet<LocalTermId> classes_of_classes(const ModelGraph& g, const EngineVocab& v) {
  util::HashSet<LocalTermId> found{v.rdfs_Class, v.ShapeClass};
  std::vector<LocalTermId> pending(found.begin(), found.end());
  while (!pending.empty()) {
    LocalTermId cls = pending.back();
    pending.pop_back();
    std::vector<LocalTermId> subclasses;
    g.subjects(v.subClassOf, cls, subclasses);
    for (LocalTermId sub : subclasses) {
      if (found.insert(sub).second) pending.push_back(sub);
    }
  }
  return found;
}

}  // namespace

ShapeIndex EngineCompileContext::shape_index_for(LocalTermId node) {
  auto [entry, added] = node_index.try_emplace(node, static_cast<ShapeIndex>(shapes.size()));
  if (added) {
    EngineShape placeholder;
    placeholder.node = node;
    shapes.push_back(std::move(placeholder));
    pending.push_back(entry->second);
  }
  return entry->second;
}

EngineResultOf<EngineShapes> compile_engine_shapes(const ModelGraph& shapes_graph,
                                                   const TermTable& terms,
                                                   const EngineVocab& vocab) {
  EngineCompileContext context{
      {}, {}, shapes_graph, terms, vocab, {}, classes_of_classes(shapes_graph, vocab)};
  for (LocalTermId node : discover_shapes(shapes_graph, vocab)) context.shape_index_for(node);
  // Highest seed first; shapes referenced while compiling one come before the remaining seeds.
  while (!context.pending.empty()) {
    ShapeIndex index = context.pending.back();
    context.pending.pop_back();
    if (auto compiled = compile_one(context, index); !compiled) {
      return std::unexpected(compiled.error());
    }
  }
  EngineShapes shapes;
  for (ShapeIndex i = 0; i < context.shapes.size(); ++i) {
    if (!context.shapes[i].targets.empty()) shapes.targeted.push_back(i);
  }
  shapes.shapes = std::move(context.shapes);
  shapes.node_index = std::move(context.node_index);
  return shapes;
}

}  // namespace quarn::shacl::adapted
