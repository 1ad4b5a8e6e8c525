// Evaluation of one constraint over a frame's focus rows: value tests, property pairs,
// shape-based and list constraints.
#include <algorithm>

#include "shacl/adapted/datatypes.h"
#include "shacl/adapted/node_expr.h"
#include "shacl/adapted/sparql_constraints.h"
#include "shacl/adapted/validate.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"
#include "xsd/interruptible_match.h"

namespace quarn::shacl::adapted {
namespace {

using K = ConstraintKind;

// Gives the vocabulary term that made() puts into a result as its constraint component. The switch
// has no default, so a compiler that warns about unhandled enumerators points at a kind added
// without a case; at run time such a kind would fall through to NONE_ID.
LocalTermId component_of(K kind, const EngineVocab& v) {
  switch (kind) {
    case K::Class: return v.ClassConstraintComponent;
    case K::Datatype: return v.DatatypeConstraintComponent;
    case K::NodeKind: return v.NodeKindConstraintComponent;
    case K::MinCount: return v.MinCountConstraintComponent;
    case K::MaxCount: return v.MaxCountConstraintComponent;
    case K::MinExclusive: return v.MinExclusiveConstraintComponent;
    case K::MinInclusive: return v.MinInclusiveConstraintComponent;
    case K::MaxExclusive: return v.MaxExclusiveConstraintComponent;
    case K::MaxInclusive: return v.MaxInclusiveConstraintComponent;
    case K::MinLength: return v.MinLengthConstraintComponent;
    case K::MaxLength: return v.MaxLengthConstraintComponent;
    case K::Pattern: return v.PatternConstraintComponent;
    case K::LanguageIn: return v.LanguageInConstraintComponent;
    case K::UniqueLang: return v.UniqueLangConstraintComponent;
    case K::Equals: return v.EqualsConstraintComponent;
    case K::Disjoint: return v.DisjointConstraintComponent;
    case K::LessThan: return v.LessThanConstraintComponent;
    case K::LessThanOrEquals: return v.LessThanOrEqualsConstraintComponent;
    case K::Not: return v.NotConstraintComponent;
    case K::And: return v.AndConstraintComponent;
    case K::Or: return v.OrConstraintComponent;
    case K::Xone: return v.XoneConstraintComponent;
    case K::Node: return v.NodeConstraintComponent;
    case K::Property: return v.PropertyConstraintComponent;
    // One constraint of this kind carries both a minimum and a maximum, so this mapping covers
    // only the minimum. qualified() therefore passes the component to report() explicitly and does
    // not rely on this line.
    case K::QualifiedValueShape: return v.QualifiedMinCountConstraintComponent;
    case K::ReifierShape: return v.ReifierShapeConstraintComponent;
    case K::HasValue: return v.HasValueConstraintComponent;
    case K::In: return v.InConstraintComponent;
    case K::MinListLength: return v.MinListLengthConstraintComponent;
    case K::MaxListLength: return v.MaxListLengthConstraintComponent;
    case K::MemberShape: return v.MemberShapeConstraintComponent;
    case K::UniqueMembers: return v.UniqueMembersConstraintComponent;
    case K::SingleLine: return v.SingleLineConstraintComponent;
    case K::SubsetOf: return v.SubsetOfConstraintComponent;
    case K::RootClass: return v.RootClassConstraintComponent;
    case K::SomeValue: return v.SomeValueConstraintComponent;
    case K::Closed: return v.ClosedConstraintComponent;
    case K::UniqueValuesFor: return v.UniqueValuesForConstraintComponent;
    case K::Sparql: return v.SPARQLConstraintComponent;
    case K::SparqlComponent: return NONE_ID;  // the component node of the constraint
    case K::Expression: return v.ExpressionConstraintComponent;
    case K::NodeByExpression: return v.NodeByExpressionConstraintComponent;
  }
  return NONE_ID;
}

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, which gives one per
// character. For "é", stored as C3 A9, C3 counts and A9 does not (A9 & C0 is 80), so the length is
// 1, not 2. Malformed UTF-8 is not detected.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Holds one constraint evaluation. values.row(i) are the value nodes of values.focus[i], and the
// methods append failures to results in that row order. The members are references, so the objects
// passed in must outlive the evaluator; evaluate_constraint() keeps it on the stack for a single
// run() call.
struct Evaluator {
  const EngineContext& context;
  const EngineShape& shape;
  const EngineConstraint& c;
  const ValueSet& values;
  EngineResults& results;
  NestingState& nesting;
  // This member and the next two are initialised from context, which works because context is
  // declared before them. The aggregate initialisation in evaluate_constraint() supplies just the
  // six members above, in their declared order.
  const EngineVocab& v = context.vocab;
  TermTable& terms = context.terms;
  const ModelGraph& data = context.data_graph;

  // Builds a result without storing it, so that callers can still add details, a path or a source
  // constraint before pushing it.
  EngineResult made(LocalTermId focus, std::optional<LocalTermId> value,
                    LocalTermId component) const {
    EngineResult result = new_engine_result(shape, component, focus);
    result.value = value;
    return result;
  }
  EngineResult made(LocalTermId focus, std::optional<LocalTermId> value) const {
    return made(focus, value, component_of(c.kind, v));
  }
  void report(LocalTermId focus, std::optional<LocalTermId> value, LocalTermId component) {
    results.push_back(made(focus, value, component));
  }
  // A result of a constraint given by a node expression names the expression.
  void report_expression(LocalTermId focus, LocalTermId value) {
    EngineResult result = made(focus, value);
    result.source_constraint = c.term;
    results.push_back(std::move(result));
  }
  void report(LocalTermId focus, std::optional<LocalTermId> value) {
    results.push_back(made(focus, value));
  }

  // Reports every value failing `test`; leaves early once the run's cancel check stops.
  template <class Test>
  void per_value(Test test) {
    // For tests that cannot fail with an error. Stopping early leaves results incomplete without
    // telling the caller; evaluate_constraint() checks the cancel state afterwards and turns that
    // into an interruption.
    for (std::size_t row = 0; row < values.rows(); ++row) {
      for (LocalTermId value : values.row(row)) {
        if (nesting.cancel.stop_step()) [[unlikely]] return;
        if (!test(value)) report(values.focus[row], value);
      }
    }
  }

  // Checks a single node against a shape by handing conforms_nested() a one-element array. No
  // result list is passed, so the caller gets only the verdict or an error, never the nested
  // failures.
  EngineResultOf<bool> conforms(ShapeIndex s, LocalTermId node) {
    LocalTermId one[1] = {node};
    return conforms_nested(context, s, one, nesting);
  }

  // The counterpart of per_value() for tests that evaluate other shapes and can therefore fail.
  // The first error ends the loop and is passed on; results reported for earlier values stay in
  // the list. A false verdict is an ordinary violation, not an error.
  template <class Test>
  EngineResultOf<void> per_value_nested(Test test) {
    for (std::size_t row = 0; row < values.rows(); ++row) {
      for (LocalTermId value : values.row(row)) {
        auto ok = test(value);
        if (!ok) return std::unexpected(ok.error());
        if (!*ok) report(values.focus[row], value);
      }
    }
    return {};
  }

  // True when at least one listed code admits the kind of the value. Codes 0, 1 and 2 each admit
  // one kind, while 3, 4 and 5 each admit two: with code 4 a blank node or a literal passes and an
  // IRI does not. A triple term matches no code, and an empty list admits nothing.
  bool node_kind_ok(LocalTermId value) const {
    RecordKind kind = terms.kind(value);
    for (NodeKindCode code : c.node_kinds) {
      switch (kind) {
        case RecordKind::Iri:
          if (code == 0 || code == 3 || code == 5) return true;
          break;
        case RecordKind::BlankNode:
          if (code == 1 || code == 3 || code == 4) return true;
          break;
        case RecordKind::Literal:
          if (code == 2 || code == 4 || code == 5) return true;
          break;
        case RecordKind::Triple: break;
      }
    }
    return false;
  }

  // Compares the value, on the left, with the bound in c.term. An Incomparable outcome equals none
  // of the accepted orders, so a value that cannot be ordered against the bound violates all four
  // range kinds. The default branch stands for MaxInclusive, so only range kinds may reach this
  // method.
  bool range_ok(LocalTermId value) const {
    LiteralOrder order = compare_literals(terms, v, value, c.term);
    switch (c.kind) {
      case K::MinExclusive: return order == LiteralOrder::Greater;
      case K::MinInclusive: return order == LiteralOrder::Greater || order == LiteralOrder::Equal;
      case K::MaxExclusive: return order == LiteralOrder::Less;
      default: return order == LiteralOrder::Less || order == LiteralOrder::Equal;
    }
  }

  // The text that length, pattern and single-line tests work on. Blank nodes have none here, and
  // those tests treat a missing text as a violation, even for MaxLength.
  std::optional<std::string_view> text_of(LocalTermId value) const {
    if (terms.is_blank(value)) return std::nullopt;
    return terms.text(value);
  }

  // Tests one row against the values of the compared path from the same focus node. Both lists are
  // searched with binary_search, so each must be sorted by id; an unsorted list would give wrong
  // verdicts without any error.
  void compared(std::size_t row, const std::vector<LocalTermId>& other) {
    LocalTermId focus = values.focus[row];
    auto mine = values.row(row);
    auto in_other = [&](LocalTermId x) { return std::binary_search(other.begin(), other.end(), x); };
    switch (c.kind) {
      case K::Equals:
        for (LocalTermId x : mine) {
          if (!in_other(x)) report(focus, x);
        }
        // Second direction of equality: values found only on the compared path are reported too.
        // With mine {1, 2} and other {2, 3}, the first loop reports 1 and this one reports 3.
        for (LocalTermId x : other) {
          if (!std::binary_search(mine.begin(), mine.end(), x)) report(focus, x);
        }
        return;
      case K::Disjoint:
        for (LocalTermId x : mine) {
          if (in_other(x)) report(focus, x);
        }
        return;
      case K::SubsetOf:
        for (LocalTermId x : mine) {
          if (!in_other(x)) report(focus, x);
        }
        return;
      default:
        // LessThan and LessThanOrEquals look at every pair and report x once per failing pair, so
        // the same x can appear several times. With x = 5 and other values 3, 4 and 9, x is
        // reported twice. Incomparable pairs fail as well. If either side is empty there are no
        // pairs and nothing is reported.
        for (LocalTermId x : mine) {
          for (LocalTermId y : other) {
            if (nesting.cancel.stop_step()) return;
            LiteralOrder order = compare_literals(terms, v, x, y);
            bool ok = order == LiteralOrder::Less ||
                      (c.kind == K::LessThanOrEquals && order == LiteralOrder::Equal);
            if (!ok) report(focus, x);
          }
        }
        return;
    }
  }

  // Counts the values of one row that conform to c.shape and checks the count against the optional
  // bounds. Both bounds can be violated only if the minimum exceeds the maximum, and each has its
  // own component.
  EngineResultOf<void> qualified(std::size_t row) {
    std::uint32_t count = 0;
    for (LocalTermId value : values.row(row)) {
      auto ok = conforms(c.shape, value);
      if (!ok) return std::unexpected(ok.error());
      if (!*ok) continue;
      bool in_sibling = false;
      // With the flag set, a value that also conforms to a sibling shape is not counted. If three
      // values conform to c.shape and one of them also conforms to a sibling, the count is 2, so a
      // minimum of 3 is violated.
      if (c.flag) {
        for (ShapeIndex sibling : c.shapes) {
          auto sibling_ok = conforms(sibling, value);
          if (!sibling_ok) return std::unexpected(sibling_ok.error());
          if (*sibling_ok) {
            in_sibling = true;
            break;
          }
        }
      }
      if (!in_sibling) ++count;
    }
    LocalTermId focus = values.focus[row];
    if (c.min_count && count < *c.min_count) report(focus, std::nullopt, v.QualifiedMinCountConstraintComponent);
    if (c.max_count && count > *c.max_count) report(focus, std::nullopt, v.QualifiedMaxCountConstraintComponent);
    return {};
  }

  // Checks the nodes that reify the triple (focus, predicate, value). That triple can be formed
  // only when the shape's path is a single predicate; for other paths, or no path, the constraint
  // has no effect.
  EngineResultOf<void> reifier(LocalTermId focus, LocalTermId value) {
    if (!shape.path || shape.path->kind != EnginePath::Kind::Predicate) return {};
    std::vector<LocalTermId> reifiers;
    // Only looks the triple up. If the term table does not hold it as a term, nothing can refer to
    // it, and the list of reifiers stays empty.
    if (auto triple = terms.find_triple(focus, shape.path->iri, value)) {
      data.subjects(v.reifies, *triple, reifiers);
    }
    if (reifiers.empty()) {
      // A missing reifier is a violation only when the flag demands one; otherwise the value
      // passes.
      if (c.flag) report(focus, value);
      return {};
    }
    // All reifiers are checked in one call, so a value gets at most one result however many of its
    // reifiers fail.
    auto ok = conforms_nested(context, c.shape, reifiers, nesting);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) report(focus, value);
    return {};
  }

  // Treats the value as the head of a list and reads its members from the data graph. For each of
  // the four list kinds, a value that is not a well-formed list is itself a violation, which is
  // why well_formed is tested before the members are used.
  EngineResultOf<void> list_constraint(LocalTermId focus, LocalTermId value) {
    std::vector<LocalTermId> members;
    bool well_formed = walk_list(data, value, v, members);
    switch (c.kind) {
      case K::MinListLength:
        if (!well_formed || members.size() < c.count) report(focus, value);
        return {};
      case K::MaxListLength:
        if (!well_formed || members.size() > c.count) report(focus, value);
        return {};
      case K::MemberShape: {
        if (!well_formed) {
          report(focus, value);
          return {};
        }
        // The members' own failures are collected separately and attached as details to one result
        // for the list, so they do not appear as top-level results.
        EngineResults nested;
        auto ok = conforms_nested(context, c.shape, members, nesting, &nested);
        if (!ok) return std::unexpected(ok.error());
        if (!*ok) {
          EngineResult result = made(focus, value);
          result.details = std::move(nested).take_held();
          results.push_back(std::move(result));
        }
        return {};
      }
      default: {  // UniqueMembers
        if (!well_formed) {
          report(focus, value);
          return {};
        }
        // Separating seen from repeated gives one detail per duplicated member. For the list a, b,
        // a, a, c, c the details are a and c, all under a single result for the list. Both
        // searches are linear, so the cost grows with the square of the number of distinct
        // members.
        std::vector<LocalTermId> seen, repeated;
        for (LocalTermId m : members) {
          if (std::find(seen.begin(), seen.end(), m) == seen.end()) {
            seen.push_back(m);
          } else if (std::find(repeated.begin(), repeated.end(), m) == repeated.end()) {
            repeated.push_back(m);
          }
        }
        if (repeated.empty()) return {};
        std::vector<EngineResult> details;
        for (LocalTermId m : repeated) {
          EngineResult detail = new_engine_result(shape, component_of(c.kind, v), focus);
          detail.value = m;
          details.push_back(std::move(detail));
        }
        EngineResult result = made(focus, value);
        result.details = std::move(details);
        results.push_back(std::move(result));
        return {};
      }
    }
  }

  // The predicates named by the single-predicate paths of a shape's property shapes, through
  // sh:and, sh:or, sh:xone and sh:node as well; at most 64 shapes are visited.
  void shape_property_predicates(ShapeIndex start, std::vector<LocalTermId>& out) const {
    // An explicit stack replaces recursion, and the visit limit is what ends the walk when shapes
    // refer to each other in a cycle, since visited shapes are not remembered. A shape reached
    // twice adds its predicates twice; allowed_properties() removes the duplicates.
    std::vector<ShapeIndex> stack{start};
    for (std::size_t visited = 0; !stack.empty() && visited < 64; ++visited) {
      const EngineShape& s = context.shapes.shapes[stack.back()];
      stack.pop_back();
      for (const EngineConstraint& k : s.constraints) {
        switch (k.kind) {
          case K::And:
          case K::Or:
          case K::Xone: stack.insert(stack.end(), k.shapes.begin(), k.shapes.end()); break;
          case K::Node: stack.push_back(k.shape); break;
          case K::Property: {
            const auto& path = context.shapes.shapes[k.shape].path;
            // Property shapes with a longer path or none contribute nothing, because they do not
            // name one predicate of the node itself.
            if (path && path->kind == EnginePath::Kind::Predicate) out.push_back(path->iri);
            break;
          }
          default: break;
        }
      }
    }
  }

  // The properties a closed shape allows on the focus node.
  std::vector<LocalTermId> allowed_properties(LocalTermId focus) const {
    std::vector<LocalTermId> allowed = c.terms;
    // Without the flag the answer depends only on the shape, and focus is not used. closed()
    // relies on this when it passes NONE_ID and computes the list once for all focus nodes.
    if (!c.flag) {
      for (const EngineConstraint& k : shape.constraints) {
        if (k.kind != K::Property) continue;
        const auto& path = context.shapes.shapes[k.shape].path;
        if (path && path->kind == EnginePath::Kind::Predicate) allowed.push_back(path->iri);
      }
    } else {
      // sh:ByTypes: what the shapes of the node's classes and their superclasses declare.
      allowed.push_back(v.type);
      std::vector<LocalTermId> classes;
      data.objects(focus, v.type, classes);
      util::HashSet<LocalTermId> seen(classes.begin(), classes.end());
      // Breadth-first walk up the superclasses: classes grows while it is being read, so the loop
      // uses an index and copies the id, as push_back may move the storage. The seen set lets each
      // class in only once, which also ends the walk on subclass cycles.
      for (std::size_t i = 0; i < classes.size(); ++i) {
        LocalTermId cls = classes[i];
        if (auto s = context.shapes.shape_of(cls)) shape_property_predicates(*s, allowed);
        for (const TripleIds& t : context.shapes_graph.with_predicate_object(v.targetClass, cls)) {
          if (auto s = context.shapes.shape_of(t.o)) shape_property_predicates(*s, allowed);
        }
        for (const TripleIds& t : data.with_subject_predicate(cls, v.subClassOf)) {
          if (seen.insert(t.o).second) classes.push_back(t.o);
        }
      }
    }
    // closed() looks predicates up with binary_search, so the list has to be sorted before it is
    // returned.
    sort_unique(allowed);
    return allowed;
  }

  // A closed shape tests the focus node's own triples, whether it is a node or property shape.
  void closed() {
    std::vector<LocalTermId> allowed;
    if (!c.flag) allowed = allowed_properties(NONE_ID);
    // Runs over the focus nodes and ignores the value rows, because the subject of the tested
    // triples is the focus node. Each triple with a disallowed predicate gives its own result,
    // with the object as value and the predicate as path; two such triples with the same predicate
    // give two results.
    for (LocalTermId focus : values.focus) {
      if (nesting.cancel.stop_step()) return;
      if (c.flag) allowed = allowed_properties(focus);
      for (const TripleIds& t : data.with_subject(focus)) {
        if (std::binary_search(allowed.begin(), allowed.end(), t.p)) continue;
        EngineResult r = made(focus, t.o);
        r.result_path = t.p;
        results.push_back(std::move(r));
      }
    }
  }

  // Focus nodes of the frame that share their values along every key path (none empty):
  // each is reported once, without a value, in focus order.
  void unique_values() {
    // keys[row] stays empty for a row that takes no part in the comparison. A row that does take
    // part has at least a length in its key, so empty cannot be confused with a real key.
    std::vector<std::vector<LocalTermId>> keys(values.rows());
    util::HashMap<std::vector<LocalTermId>, std::size_t> counts;
    std::vector<LocalTermId> path_values;
    for (std::size_t row = 0; row < values.rows() && !nesting.cancel.stopped(); ++row) {
      std::vector<LocalTermId>& key = keys[row];
      for (const EnginePath& path : c.key_paths) {
        path_values.clear();
        eval_path_from(path, values.focus[row], data, path_values, &nesting.cancel);
        if (path_values.empty()) {
          // One path without values drops the whole row, so the part of the key already built from
          // earlier paths is thrown away as well.
          key.clear();
          break;
        }
        // Each value set with its length in front, so that two keys are equal exactly when
        // their value sets are.
        key.push_back(static_cast<LocalTermId>(path_values.size()));
        // Value sets {7, 9} and {4} give the key 2, 7, 9, 1, 4, while {7} and {9, 4} give 1, 7, 2,
        // 9, 4. Keys are compared element by element, so equal sets match only if eval_path_from()
        // delivers them in the same order.
        key.insert(key.end(), path_values.begin(), path_values.end());
      }
      if (!key.empty()) ++counts[key];
    }
    // A second pass is needed because a count is final only after all rows have been read; the
    // first member of a group could not be reported earlier.
    for (std::size_t row = 0; row < values.rows(); ++row) {
      if (!keys[row].empty() && counts[keys[row]] > 1) report(values.focus[row], std::nullopt);
    }
  }

  // sh:expression: the value conforms when the first node of the result is "true".
  // sh:nodeByExpression: the value must conform to every shape the result names.
  EngineResultOf<void> expression() {
    NodeExprContext expression_context{data,  context.shapes_graph, v, context.node_expr_terms,
                                       {},    context.shapes,       nesting,
                                       context.queries};
    // The expression is evaluated anew for each value, with that value as its focus. An evaluation
    // error ends the constraint and is not reported as a violation.
    for (std::size_t row = 0; row < values.rows(); ++row) {
      for (LocalTermId value : values.row(row)) {
        if (nesting.cancel.stop_step()) return std::unexpected(EngineError::interrupted());
        auto result = eval_node_expr(c.term, value, expression_context, terms, 0);
        if (!result) return std::unexpected(result.error());
        if (c.kind == K::Expression) {
          // Only the text of the first result node counts. An empty result does not hold, so the
          // value is reported.
          bool holds = !result->empty() && terms.text(result->front()) == std::optional<std::string_view>("true");
          if (!holds) report_expression(values.focus[row], value);
          continue;
        }
        for (LocalTermId node : *result) {
          auto shape = context.shapes.shape_of(node);
          // A result node that names no known shape is skipped and has no effect on the verdict.
          if (!shape) continue;
          auto ok = conforms(*shape, value);
          if (!ok) return std::unexpected(ok.error());
          // The loop continues after a failure, so a value gets one result for each named shape it
          // does not conform to.
          if (!*ok) report_expression(values.focus[row], value);
        }
      }
    }
    return {};
  }

  // Dispatches on the constraint kind. An error return means the evaluation could not finish;
  // violations go into results and still count as success. Kinds about a whole row (counts,
  // HasValue, SomeValue) report without a value, the per-value kinds name the failing value.
  EngineResultOf<void> run() {
    switch (c.kind) {
      case K::Class: {
        std::vector<LocalTermId> instances;
        // The instances of all listed classes are gathered into one list, so membership in any one
        // of them is enough. The list is built once before the values are tested and sorted for
        // the binary search.
        for (LocalTermId cls : c.terms) engine_class_instances(data, v, cls, instances);
        sort_unique(instances);
        per_value([&](LocalTermId x) {
          return !terms.is_literal(x) && terms.kind(x) != RecordKind::Triple &&
                 std::binary_search(instances.begin(), instances.end(), x);
        });
        return {};
      }
      case K::Datatype:
        per_value([&](LocalTermId x) {
          if (!terms.is_literal(x)) return false;
          LocalTermId datatype = terms.record(x).datatype;
          // Two conditions: the datatype is one of those listed, and the text is valid for it.
          // "abc" typed as xsd:integer fails even where xsd:integer is listed. The is_literal test
          // above must come first, since is_valid_lexical() reads the datatype of the term.
          return std::find(c.terms.begin(), c.terms.end(), datatype) != c.terms.end() &&
                 is_valid_lexical(terms, x);
        });
        return {};
      case K::NodeKind: per_value([&](LocalTermId x) { return node_kind_ok(x); }); return {};
      case K::MinCount:
      case K::MaxCount:
        for (std::size_t row = 0; row < values.rows(); ++row) {
          std::size_t n = values.row(row).size();
          // An empty row has n = 0, so it violates a minimum of 1 and satisfies any maximum.
          if (c.kind == K::MinCount ? n < c.count : n > c.count) report(values.focus[row], std::nullopt);
        }
        return {};
      case K::MinExclusive:
      case K::MinInclusive:
      case K::MaxExclusive:
      case K::MaxInclusive: per_value([&](LocalTermId x) { return range_ok(x); }); return {};
      case K::MinLength:
      case K::MaxLength:
        per_value([&](LocalTermId x) {
          auto text = text_of(x);
          if (!text) return false;
          std::uint64_t length = code_points(*text);
          return c.kind == K::MinLength ? length >= c.count : length <= c.count;
        });
        return {};
      case K::Pattern:
        per_value([&](LocalTermId x) {
          auto text = text_of(x);
          if (!text) return false;
          // A match cut short by the cancel flag: the run stops after this constraint.
          return xsd::partial_match(*text, *c.regex).value_or(true);
        });
        return {};
      case K::LanguageIn:
        per_value([&](LocalTermId x) {
          auto tag = terms.language_of(x);
          if (!tag) return false;
          for (LocalTermId range : c.terms) {
            // A single matching range is enough; a value without a language tag has already failed
            // above.
            auto text = terms.text(range);
            if (text && lang_matches(*tag, *text)) return true;
          }
          return false;
        });
        return {};
      case K::UniqueLang:
        for (std::size_t row = 0; row < values.rows(); ++row) {
          std::vector<std::pair<std::string_view, std::uint8_t>> seen, reported;
          for (LocalTermId x : values.row(row)) {
            auto tag = terms.language_of(x);
            if (!tag || tag->empty()) continue;
            // The direction is part of the key, so two texts with the same tag but different
            // directions do not clash. Three values with the key "en" give one result, because
            // reported remembers keys already handled.
            std::pair key{*tag, terms.record(x).direction};
            if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
              seen.push_back(key);
            } else if (std::find(reported.begin(), reported.end(), key) == reported.end()) {
              reported.push_back(key);
              report(values.focus[row], std::nullopt);
            }
          }
        }
        return {};
      case K::SingleLine:
        per_value([&](LocalTermId x) {
          auto text = text_of(x);
          return text && text->find_first_of("\n\v\f\r") == std::string_view::npos;
        });
        return {};
      case K::HasValue:
        for (std::size_t row = 0; row < values.rows(); ++row) {
          auto r = values.row(row);
          // Reports once per focus node whose row lacks the term, and therefore also for an empty
          // row.
          if (std::find(r.begin(), r.end(), c.term) == r.end()) report(values.focus[row], std::nullopt);
        }
        return {};
      case K::In:
        per_value([&](LocalTermId x) { return std::find(c.terms.begin(), c.terms.end(), x) != c.terms.end(); });
        return {};
      case K::RootClass: {
        // The closure of the root class is computed once, before the loop, and each value is then
        // only looked up in it.
        std::vector<LocalTermId> closure = subclass_closure(data, v, c.term);
        per_value([&](LocalTermId x) { return std::find(closure.begin(), closure.end(), x) != closure.end(); });
        return {};
      }
      case K::Equals:
      case K::Disjoint:
      case K::SubsetOf:
      case K::LessThan:
      case K::LessThanOrEquals: {
        std::vector<LocalTermId> other;
        for (std::size_t row = 0; row < values.rows() && !nesting.cancel.stopped(); ++row) {
          other.clear();
          // other is cleared for each row because the path evaluation fills a shared vector.
          // compared_path is dereferenced unchecked, so every constraint of these five kinds must
          // have one.
          eval_path_from(*c.compared_path, values.focus[row], data, other, &nesting.cancel);
          compared(row, other);
        }
        return {};
      }
      case K::Not: return per_value_nested([&](LocalTermId x) -> EngineResultOf<bool> {
          auto ok = conforms(c.shape, x);
          // An error has to be returned as it is; only a real verdict may be negated.
          if (!ok) return ok;
          return !*ok;
        });
      case K::Node: return per_value_nested([&](LocalTermId x) { return conforms(c.shape, x); });
      case K::And: return per_value_nested([&](LocalTermId x) -> EngineResultOf<bool> {
          for (ShapeIndex s : c.shapes) {
            auto ok = conforms(s, x);
            // Stops at the first shape that fails or cannot be evaluated, so later shapes are not
            // run. Without any shapes the value conforms.
            if (!ok || !*ok) return ok;
          }
          return true;
        });
      case K::Or: return per_value_nested([&](LocalTermId x) -> EngineResultOf<bool> {
          for (ShapeIndex s : c.shapes) {
            auto ok = conforms(s, x);
            // Stops at the first shape the value conforms to. An error from an earlier shape wins
            // over a later success, and without any shapes the value fails.
            if (!ok || *ok) return ok;
          }
          return false;
        });
      case K::Xone: return per_value_nested([&](LocalTermId x) -> EngineResultOf<bool> {
          std::size_t count = 0;
          for (ShapeIndex s : c.shapes) {
            auto ok = conforms(s, x);
            if (!ok) return ok;
            count += *ok ? 1 : 0;
          }
          // All shapes are evaluated before the count is judged. Verdicts true, false, true give
          // 2, which fails just as 0 does.
          return count == 1;
        });
      case K::SomeValue:
        for (std::size_t row = 0; row < values.rows(); ++row) {
          bool found = false;
          for (LocalTermId x : values.row(row)) {
            auto ok = conforms(c.shape, x);
            if (!ok) return std::unexpected(ok.error());
            if (*ok) {
              found = true;
              break;
            }
          }
          // An empty row never sets found, so a focus node without values is reported.
          if (!found) report(values.focus[row], std::nullopt);
        }
        return {};
      case K::QualifiedValueShape:
        for (std::size_t row = 0; row < values.rows(); ++row) {
          if (auto done = qualified(row); !done) return done;
        }
        return {};
      case K::ReifierShape:
      case K::MinListLength:
      case K::MaxListLength:
      case K::MemberShape:
      case K::UniqueMembers:
        for (std::size_t row = 0; row < values.rows(); ++row) {
          for (LocalTermId x : values.row(row)) {
            auto done = c.kind == K::ReifierShape ? reifier(values.focus[row], x)
                                                  : list_constraint(values.focus[row], x);
            if (!done) return done;
          }
        }
        return {};
      case K::Closed: closed(); return {};
      case K::UniqueValuesFor: unique_values(); return {};
      // Both SPARQL kinds receive the full value set and append to the same results, so no loop
      // over rows is needed here.
      case K::Sparql: return evaluate_sparql_constraint(context, shape, c, values, results);
      case K::SparqlComponent: return evaluate_sparql_component(context, shape, c, values, results);
      case K::Expression:
      case K::NodeByExpression: return expression();
      case K::Property: return {};  // handled by validate_shape as a frame of its own
    }
    return {};
  }
};

}  // namespace

// Entry point for one constraint on one frame. Violations are appended to results, which is not
// cleared first. When an error is returned, results may already hold some entries, and these do
// not form a complete answer.
EngineResultOf<void> evaluate_constraint(const EngineContext& context, const EngineShape& shape,
                                         const EngineConstraint& constraint, const ValueSet& values,
                                         EngineResults& results, NestingState& nesting) {
  Evaluator evaluator{context, shape, constraint, values, results, nesting};
  auto outcome = evaluator.run();
  // The loops that cannot fail left early with incomplete results.
  if (outcome && (nesting.cancel.stopped() || util::current_cancel_flag_set())) {
    return std::unexpected(EngineError::interrupted());
  }
  return outcome;
}

}  // namespace quarn::shacl::adapted
