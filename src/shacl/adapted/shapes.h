#pragma once
// The adapted engine's compiled shapes: every shape node of the shapes graph with its
// targets, path, severity, messages and constraints in evaluation order.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "shacl/adapted/engine_error.h"
#include "shacl/adapted/model.h"
#include "shacl/adapted/model_paths.h"
#include "shacl/adapted/sparql_compile.h"
#include "shacl/adapted/model_vocab.h"
#include "util/hash_tables.h"

namespace quarn::shacl::adapted {

using ShapeIndex = std::uint32_t;

struct EngineTarget {
  enum class Kind {
    TargetNode, TargetClass, TargetSubjectsOf, TargetObjectsOf, ImplicitClass, TargetWhere,
    SparqlTarget
  };
  Kind kind;
  LocalTermId value = NONE_ID;
  std::shared_ptr<const CompiledSparql> sparql;  // SparqlTarget
};

// sh:IRI 0, sh:BlankNode 1, sh:Literal 2, sh:BlankNodeOrIRI 3, sh:BlankNodeOrLiteral 4,
// sh:IRIOrLiteral 5.
using NodeKindCode = std::uint8_t;

enum class ConstraintKind : std::uint8_t {
  Class, Datatype, NodeKind, MinCount, MaxCount, MinExclusive, MinInclusive, MaxExclusive,
  MaxInclusive, MinLength, MaxLength, Pattern, LanguageIn, UniqueLang, Equals, Disjoint,
  LessThan, LessThanOrEquals, Not, And, Or, Xone, Node, Property, QualifiedValueShape,
  ReifierShape, HasValue, In, MinListLength, MaxListLength, MemberShape, UniqueMembers,
  SingleLine, SubsetOf, RootClass, SomeValue, Closed, UniqueValuesFor, Sparql, SparqlComponent,
  Expression, NodeByExpression,
};

struct EngineConstraint {
  ConstraintKind kind;
  // The parameter value (sh:hasValue, sh:rootClass, a range bound, the node expression of
  // sh:expression and sh:nodeByExpression, the sh:uniqueValuesFor value) or the first value.
  LocalTermId term = NONE_ID;
  // sh:class, sh:datatype, sh:languageIn, sh:in members; sh:ignoredProperties.
  std::vector<LocalTermId> terms;
  std::vector<NodeKindCode> node_kinds;
  std::uint32_t count = 0;
  std::shared_ptr<const RE2> regex;
  std::optional<EnginePath> compared_path;
  std::vector<EnginePath> key_paths;  // sh:uniqueValuesFor
  ShapeIndex shape = 0;
  std::vector<ShapeIndex> shapes;  // logical members; qualified siblings
  std::optional<std::uint32_t> min_count, max_count;
  bool flag = false;  // qualifiedValueShapesDisjoint, reificationRequired, closed by types
  std::shared_ptr<const CompiledSparql> sparql;         // Sparql
  std::shared_ptr<const ComponentValidator> component;  // SparqlComponent
};

struct EngineConstraintAnnotation {
  std::vector<LocalTermId> messages;
  std::optional<LocalTermId> severity;
};

struct EngineShape {
  LocalTermId node = NONE_ID;
  std::vector<EngineTarget> targets;
  std::optional<LocalTermId> path_node;
  std::optional<EnginePath> path;
  LocalTermId severity = NONE_ID;
  std::vector<LocalTermId> messages;
  bool deactivated = false;
  double order = 0.0;
  std::vector<EngineConstraint> constraints;
  std::vector<EngineConstraintAnnotation> annotations;
};

struct EngineShapes {
  std::vector<EngineShape> shapes;
  std::vector<ShapeIndex> targeted;
  util::HashMap<LocalTermId, ShapeIndex> node_index;

  std::optional<ShapeIndex> shape_of(LocalTermId node) const {
    auto found = node_index.find(node);
    if (found == node_index.end()) return std::nullopt;
    return found->second;
  }
};

EngineResultOf<EngineShapes> compile_engine_shapes(const ModelGraph& shapes_graph,
                                                   const TermTable& terms,
                                                   const EngineVocab& vocab);

// What compiling one shape reads and builds.
struct EngineCompileContext {
  std::vector<EngineShape> shapes;
  std::vector<ShapeIndex> pending;  // last in, first compiled
  const ModelGraph& graph;
  const TermTable& terms;
  const EngineVocab& vocab;
  util::HashMap<LocalTermId, ShapeIndex> node_index;
  // The classes whose instances are classes: rdfs:Class, sh:ShapeClass and every class below
  // them over rdfs:subClassOf in the shapes graph.
  util::HashSet<LocalTermId> class_types;

  // The shape of a node, created (and queued) when it has none.
  ShapeIndex shape_index_for(LocalTermId node);
};

// Reads the constraint parameters of one shape node, in evaluation order; `path` is the
// shape's compiled path, present exactly for property shapes.
EngineResultOf<std::vector<EngineConstraint>> compile_engine_constraints(
    EngineCompileContext& context, LocalTermId shape_node, const EnginePath* path);

// The objects of (node, predicate), ascending, without those whose triple term is reified
// by a deactivated reifier.
std::vector<LocalTermId> active_values(const EngineCompileContext& context, LocalTermId node,
                                       LocalTermId predicate);
// Whether the string form of a term is exactly "true".
bool is_true_value(const TermTable& terms, std::optional<LocalTermId> term);

}  // namespace quarn::shacl::adapted
