#pragma once
// The compiled shapes of the native engine: shapes, their targets, constraints and
// per-constraint annotations, and the property paths, all referring to each other by 32-bit
// index into the lists of one ShapesIr (so cyclic shapes need no shared ownership).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "core/term_id.h"
#include "shacl/common/validation_graphs.h"
#include "shacl/native/store_vocab.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {

using core::TermId;
using ShapeIndex = std::uint32_t;
using PathIndex = std::uint32_t;

// One node of a compiled property path. Members are compiled before the path that holds
// them, so every index in `members` is smaller than the path's own.
struct ShapePath {
  enum class Kind : std::uint8_t {
    Predicate, Inverse, Sequence, Alternative, ZeroOrMore, OneOrMore, ZeroOrOne
  };
  Kind kind = Kind::Predicate;
  TermId predicate;                // Predicate
  std::vector<PathIndex> members;  // Sequence, Alternative; the inner path of the other kinds
};

enum class ConstraintKind : std::uint8_t {
  Class, Datatype, NodeKind, MinCount, MaxCount, MinInclusive, MaxInclusive, MinExclusive,
  MaxExclusive, MinLength, MaxLength, Pattern, LanguageIn, UniqueLang, Equals, Disjoint,
  LessThan, LessThanOrEquals, Not, And, Or, Xone, Node, Property, QualifiedValueShape, Closed,
  HasValue, In, MinListLength, MaxListLength, UniqueMembers, MemberShape, SingleLine, SubsetOf,
  ReifierShape, NodeByExpression, RootClass, SomeValue, UniqueValuesFor,
};

// sh:pattern compiled once, with the term it was read from.
struct CompiledPattern {
  std::shared_ptr<const RE2> regex;
  TermId source;
};

// One bound of sh:qualifiedValueShape: exactly one of min_count and max_count is set.
struct QualifiedShape {
  std::optional<std::uint64_t> min_count;
  std::optional<std::uint64_t> max_count;
  std::vector<ShapeIndex> siblings;  // ascending, without repeats; empty unless disjoint
  ShapeIndex shape = 0;
  bool disjoint = false;
};

// A compiled constraint: its kind and the parameters that kind reads.
struct Constraint {
  ConstraintKind kind;
  // Class, Datatype (the listed terms); In (members); UniqueValuesFor (predicates); Closed
  // (ignored properties).
  std::vector<TermId> terms;
  // The range bounds, HasValue, RootClass, and the expression of NodeByExpression.
  TermId term;
  // MinCount, MaxCount, MinLength, MaxLength, MinListLength, MaxListLength.
  std::uint64_t count = 0;
  // The path of Equals, Disjoint, LessThan, LessThanOrEquals and SubsetOf; the shape of Not,
  // Node, Property, MemberShape, SomeValue, ReifierShape and NodeByExpression.
  std::uint32_t index = 0;
  std::vector<ShapeIndex> shapes;  // And, Or, Xone
  // NodeKind: which kinds of node pass.
  bool iris = false, blank_nodes = false, literals = false;
  // Closed: by_types; ReifierShape: reification_required.
  bool flag = false;
  std::vector<std::string> ranges;  // LanguageIn
  CompiledPattern pattern;          // Pattern
  QualifiedShape qualified;         // QualifiedValueShape
};

struct ConstraintAnnotation {
  std::optional<TermId> severity;
  std::vector<TermId> messages;
  bool deactivated = false;
};

struct Target {
  enum class Kind : std::uint8_t {
    TargetNode, TargetClass, TargetSubjectsOf, TargetObjectsOf, TargetWhere
  };
  Kind kind;
  TermId term;           // the node, class or predicate
  ShapeIndex shape = 0;  // TargetWhere
};

struct Shape {
  std::optional<TermId> path_node;
  std::vector<Target> targets;
  std::vector<Constraint> constraints;
  std::vector<ConstraintAnnotation> annotations;  // one per constraint
  std::vector<TermId> messages;
  std::optional<PathIndex> path_index;  // present exactly for a property shape
  TermId node;
  TermId severity;
  bool deactivated = false;
};

using TermMap = util::HashMap<TermId, ShapeIndex, core::TermIdHash>;

struct ShapesIr {
  std::vector<Shape> shape_list;
  std::vector<ShapePath> path_list;
  std::vector<ShapeIndex> targeted;  // shapes with a target, ascending by node id
  TermMap shape_index;
  util::HashMap<TermId, std::vector<ShapeIndex>, core::TermIdHash> class_targets;
};

struct CompiledShapes {
  ValidationGraphs validation_graphs;
  ShapesIr ir;
  ShaclVocab vocab;
};

}  // namespace quarn::shacl::native
