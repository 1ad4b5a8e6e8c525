/*
 * Rewrites a query so that relation triples run as filters over WKT values. rewrite_topology
 * returns the query as it is when has_topology_pattern finds nothing; otherwise a Rewriter walks
 * the pattern tree and replaces each basic graph pattern that holds a relation. There, blank
 * operands become variables first, the ordinary triples stay together, and each relation in turn
 * joins its operands' WKT bindings and wraps the result in a filter. The name counters live in the
 * Rewriter, so a single instance must serve the whole query to keep generated names distinct.
 */
#include "geo/topology/topology_rewrite.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "geo/vocabulary.h"
#include "sparql/algebra/walk.h"
#include "util/hash_tables.h"
#include "util/overloaded.h"

namespace quarn::geo {

namespace sp = quarn::sparql;

namespace {

bool is_relation_pattern(const sp::TriplePattern& t) {
  // The order matters: term() is read only once is_term() holds, so a variable in the predicate
  // place is never taken for a relation.
  return t.predicate.is_term() && t.predicate.term().is_iri() &&
         topology_relation(t.predicate.term().value()).has_value();
}

bool is_literal(const sp::TermPattern& t) { return t.is_term() && t.term().is_literal(); }

sp::TermPattern iri(std::string_view text) {
  return sp::TermPattern{rdf::Term::iri(std::string(text))};
}

class Rewriter {
 public:
  sp::GraphPattern pattern(const sp::GraphPattern& p) {
    return std::visit(
        util::Overloaded{
            [&](const sp::BgpPattern& bgp) { return rewrite_bgp(bgp); },
            [&](const sp::ServicePattern&) { return p; },
            [&](const sp::PathPattern&) { return p; },
            [&](const sp::ValuesPattern&) { return p; },
            [&](const auto&) {
              // Node types without a case of their own land here, so a newly added one is
              // rewritten through its children unless it gets a case above.
              return sp::rebuild_children(
                  p, [&](const sp::GraphPattern& child) { return pattern(child); });
            },
        },
        p.node);
  }

 private:
  std::size_t counter_ = 0;        // names of WKT and geometry variables
  std::size_t node_counter_ = 0;   // names of variables standing for blank nodes

  sp::Variable draw() {
    return sp::Variable{std::string(1, sp::GENERATED_VARIABLE_MARK) + "_topo_wkt_" +
                        std::to_string(counter_++)};
  }

  // feature_wkt_pattern: { T P ?g . ?g geo:asWKT ?v }
  sp::GraphPattern feature_wkt(const sp::TermPattern& t, const sp::Variable& v,
                               std::string_view property) {
    // A fresh variable for each call keeps the geometry in between from being joined with that of
    // another branch or operand.
    sp::TermPattern g{draw()};
    sp::BgpPattern bgp;
    bgp.triples.push_back(sp::TriplePattern{t, iri(property), g});
    bgp.triples.push_back(sp::TriplePattern{g, iri(AS_WKT), sp::TermPattern{v}});
    return sp::GraphPattern{std::move(bgp)};
  }

  // wkt_binding_pattern: { T geo:asWKT ?v } UNION ({ default geometry } UNION { geometry })
  sp::GraphPattern wkt_binding(const sp::TermPattern& t, const sp::Variable& v) {
    sp::BgpPattern own;
    own.triples.push_back(sp::TriplePattern{t, iri(AS_WKT), sp::TermPattern{v}});
    sp::GraphPattern by_default = feature_wkt(t, v, HAS_DEFAULT_GEOMETRY);
    sp::GraphPattern by_any = feature_wkt(t, v, HAS_GEOMETRY);
    // Each branch binds the same v, so the filter need not know which one matched. UNION keeps
    // duplicates: a geometry linked by both properties gives its WKT twice. An operand without any
    // WKT gives no row, and the join then drops the solution.
    return sp::GraphPattern{sp::UnionPattern{
        sp::GraphPattern{std::move(own)},
        sp::GraphPattern{sp::UnionPattern{std::move(by_default), std::move(by_any)}}}};
  }

  // Each blank node that is an operand of a relation becomes one variable, everywhere in
  // the basic graph pattern.
  std::vector<sp::TriplePattern> bind_blank_operands(std::vector<sp::TriplePattern> triples) {
    util::HashMap<std::string, sp::Variable> names;
    // Names are collected from the relations first and replaced afterwards, so that an ordinary
    // triple standing before the relation is changed too. The variable is needed because
    // wkt_binding repeats the operand in other basic graph patterns, and a blank node label does
    // not reach beyond its own.
    for (const auto& t : triples) {
      if (!is_relation_pattern(t)) continue;
      // The contains test keeps one number per label, since the arguments of emplace, with
      // node_counter_++ among them, are evaluated even when the key is already there.
      for (const sp::TermPattern* operand : {&t.subject, &t.object})
        if (operand->is_term() && operand->term().is_blank_node() &&
            !names.contains(operand->term().value()))
          names.emplace(operand->term().value(),
                        sp::Variable{std::string(1, sp::GENERATED_VARIABLE_MARK) +
                                     "_topo_node_" + std::to_string(node_counter_++)});
    }
    if (names.empty()) return triples;
    // The lambda receives itself as self so that it can recurse into nested triple patterns.
    // Predicates are skipped, as they cannot be blank nodes.
    auto replace = [&](auto& self, sp::TermPattern& term) -> void {
      if (term.is_term() && term.term().is_blank_node()) {
        if (auto it = names.find(term.term().value()); it != names.end()) term.value = it->second;
      } else if (term.is_triple_pattern()) {
        // Changes a copy and puts it back in a new box.
        sp::TriplePattern inner = term.triple_pattern();
        self(self, inner.subject);
        self(self, inner.object);
        term.value = sp::Box<sp::TriplePattern>(std::move(inner));
      }
    };
    for (auto& t : triples) {
      replace(replace, t.subject);
      replace(replace, t.object);
    }
    return triples;
  }

  sp::GraphPattern rewrite_bgp(const sp::BgpPattern& bgp) {
    bool any = false;
    for (const auto& t : bgp.triples) any = any || is_relation_pattern(t);
    if (!any) return sp::GraphPattern{bgp};
    std::vector<sp::TriplePattern> triples = bind_blank_operands(bgp.triples);
    sp::BgpPattern others;
    std::vector<sp::TriplePattern> relations;
    for (auto& t : triples) (is_relation_pattern(t) ? relations : others.triples).push_back(t);
    // When the pattern holds relations only, this is an empty basic graph pattern: it has one
    // solution without bindings, so the joins below keep all their rows.
    sp::GraphPattern current{std::move(others)};
    for (const auto& t : relations) {
      std::optional<sp::Variable> vs, vo;
      // A literal operand gets no variable and goes into the call as it stands. With two other
      // operands in the first relation, vs takes number 0 and vo number 1, and the geometry
      // variables take 2 and 3 for the subject, 4 and 5 for the object.
      if (!is_literal(t.subject)) vs = draw();
      if (!is_literal(t.object)) vo = draw();
      // Besides returning the argument, this joins the operand's binding into current, so both
      // calls must be done before the filter takes current over.
      auto argument = [&](const sp::TermPattern& operand, const std::optional<sp::Variable>& v) {
        if (!v) return sp::Expression{operand.term()};
        current = sp::GraphPattern{sp::JoinPattern{std::move(current), wkt_binding(operand, *v)}};
        return sp::Expression{*v};
      };
      std::vector<sp::Expression> args;
      // Subject first: the order of the arguments matters for relations such as sfWithin.
      args.push_back(argument(t.subject, vs));
      args.push_back(argument(t.object, vo));
      // Has a value here, because is_relation_pattern chose these triples by the same lookup.
      Relation relation = *topology_relation(t.predicate.term().value());
      sp::FunctionCall call{std::string(GEOF) + std::string(relation_name(relation)),
                            std::move(args)};
      // The filter encloses all that was joined so far and becomes the left side of the next
      // relation's join, so later relations see only rows that passed the earlier ones.
      current = sp::GraphPattern{
          sp::FilterPattern{sp::Expression{std::move(call)}, std::move(current)}};
    }
    return current;
  }
};

}  // namespace

std::optional<Relation> topology_relation(std::string_view iri) {
  return relation_in_namespace(iri, GEO);
}

bool has_topology_pattern(const sp::GraphPattern& pattern) {
  if (const auto* bgp = std::get_if<sp::BgpPattern>(&pattern.node)) {
    for (const auto& t : bgp->triples)
      if (is_relation_pattern(t)) return true;
    return false;
  }
  bool found = false;
  sp::for_each_child(pattern, [&](const sp::GraphPattern& child) {
    // Once something is found, the remaining children are no longer searched.
    found = found || has_topology_pattern(child);
  });
  return found;
}

sp::Query rewrite_topology(const sp::Query& query) {
  if (!has_topology_pattern(query.pattern)) return query;
  sp::Query rewritten = query;
  rewritten.pattern = Rewriter().pattern(query.pattern);
  // Must follow the assignment of the pattern: the copied table knows nothing of the generated
  // variables.
  rewritten.variables = sp::build_variable_table(rewritten);
  return rewritten;
}

}  // namespace quarn::geo
