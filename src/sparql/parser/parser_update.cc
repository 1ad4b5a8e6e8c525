// The update language: operations, quad templates and quad data, and the rewriting of ADD,
// COPY, MOVE, WITH and DELETE WHERE into the basic operation kinds.
#include <cctype>

#include "sparql/algebra/printer.h"
#include "sparql/algebra/variable_table.h"
#include "sparql/parser/parser.h"

namespace quarn::sparql::parser {
namespace {

// Looks inside triple patterns at any depth. Predicates are not examined, as RDF does not allow a
// blank node there.
bool has_blank_node(const TermPattern& t) {
  if (t.is_term()) return t.term().is_blank_node();
  if (t.is_triple_pattern()) {
    const TriplePattern& tp = t.triple_pattern();
    return has_blank_node(tp.subject) || has_blank_node(tp.object);
  }
  return false;
}

// The graph name needs no look either, since parse_quads() reads it as a variable or an IRI.
bool has_blank_node(const QuadPattern& q) {
  return has_blank_node(q.subject) || has_blank_node(q.object);
}

// The WHERE pattern that matches a list of quad templates (DELETE WHERE).
GraphPattern quads_as_pattern(const std::vector<QuadPattern>& quads) {
  // An empty pattern to start from. The first part replaces it, so no join with an empty side is
  // built, and an empty quad list returns it as it is.
  GraphPattern result{BgpPattern{}};
  std::size_t i = 0;
  while (i < quads.size()) {
    BgpPattern bgp;
    // Refers to the first quad of the run and stays there while i moves on. Only neighbouring
    // quads are grouped: graphs g, g, default, g give three parts, joined from left to right.
    const std::optional<TermPattern>& graph = quads[i].graph;
    auto same_graph = [&](const QuadPattern& q) {
      // Two quads without a graph belong together, but one with a graph and one without do not.
      if (!graph || !q.graph) return !graph && !q.graph;
      return to_sse(*graph) == to_sse(*q.graph);
    };
    // The first quad always matches itself, so every round of the outer loop consumes at least one
    // quad.
    while (i < quads.size() && same_graph(quads[i])) {
      bgp.triples.push_back(TriplePattern{quads[i].subject, quads[i].predicate, quads[i].object});
      ++i;
    }
    GraphPattern part{std::move(bgp)};
    if (graph) part = GraphPattern{GraphGraphPattern{*graph, std::move(part)}};
    auto* current = std::get_if<BgpPattern>(&result.node);
    if (current && current->triples.empty()) {
      result = std::move(part);
    } else {
      result = GraphPattern{JoinPattern{std::move(result), std::move(part)}};
    }
  }
  return result;
}

// ?s ?p ?o, in a graph or in the default graph: the pattern and template of ADD, COPY, MOVE.
QuadPattern all_triples(const std::optional<std::string>& graph) {
  QuadPattern q{TermPattern{Variable{"s"}}, TermPattern{Variable{"p"}}, TermPattern{Variable{"o"}},
                std::nullopt};
  if (graph) q.graph = TermPattern{rdf::Term::iri(*graph)};
  return q;
}

// An absent name means the default graph, as parse_graph_or_default() returns it.
GraphTarget target_of(const std::optional<std::string>& graph) {
  if (!graph) return GraphTarget{GraphTarget::Kind::Default, ""};
  return GraphTarget{GraphTarget::Kind::Graph, *graph};
}

}  // namespace

// Reads operations separated by ";", with a prologue allowed before each. A ";" after the last
// operation is accepted, and so is a request with no operation at all.
Update Parser::parse_update_unit() {
  Update update;
  parse_prologue();
  while (current_.kind != TokenKind::End) {
    if (at_word("ADD") || at_word("MOVE") || at_word("COPY")) {
      std::string keyword = current_.text;
      advance();
      // These keywords are handled here, not in parse_update_operation(), because one of them can
      // yield several operations: ADD gives one, COPY two, MOVE three, and none of them any if
      // source and target are the same.
      for (auto& op : parse_add_move_copy(keyword)) update.operations.push_back(std::move(op));
    } else {
      update.operations.push_back(parse_update_operation());
    }
    if (!accept_punct(";")) break;
    parse_prologue();
  }
  if (current_.kind != TokenKind::End) unexpected("\";\" or the end of the update");
  if (base_) update.base_iri = base_->str();
  return update;
}

// Rewrites the request as an optional drop of the target, an insert of all source triples, and for
// MOVE a drop of the source. The order matters: the target is emptied before it is filled, and the
// source goes only after it has been copied.
std::vector<UpdateOperation> Parser::parse_add_move_copy(std::string_view keyword) {
  bool silent = accept_word("SILENT");
  std::optional<std::string> source = parse_graph_or_default();
  expect_word("TO");
  std::optional<std::string> target = parse_graph_or_default();
  std::vector<UpdateOperation> ops;
  // Without this return, COPY or MOVE of a graph onto itself would drop the triples before they
  // could be copied. The names compared are already resolved, so a prefixed and a full spelling of
  // one IRI are equal.
  if (source == target) return ops;  // a graph onto itself changes nothing
  std::string kind(keyword);
  // The keyword arrives as it was typed, so its case is levelled before the comparisons.
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (kind != "ADD") ops.push_back(DropOperation{true, target_of(target)});
  DeleteInsertOperation copy;
  copy.insert_templates.push_back(all_triples(target));
  copy.pattern = quads_as_pattern({all_triples(source)});
  add_to_variable_table(copy.variables, copy.pattern);
  ops.push_back(std::move(copy));
  if (kind == "MOVE") ops.push_back(DropOperation{silent, target_of(source)});
  return ops;
}

std::optional<std::string> Parser::parse_graph_or_default() {
  if (accept_word("DEFAULT")) return std::nullopt;
  // The word GRAPH is optional here, unlike in parse_graph_ref().
  accept_word("GRAPH");
  return parse_iri();
}

std::string Parser::parse_graph_ref() {
  expect_word("GRAPH");
  return parse_iri();
}

GraphTarget Parser::parse_graph_ref_all() {
  if (accept_word("DEFAULT")) return GraphTarget{GraphTarget::Kind::Default, ""};
  if (accept_word("NAMED")) return GraphTarget{GraphTarget::Kind::Named, ""};
  if (accept_word("ALL")) return GraphTarget{GraphTarget::Kind::All, ""};
  return GraphTarget{GraphTarget::Kind::Graph, parse_graph_ref()};
}

// Reads a braced mix of default-graph triples and GRAPH blocks and appends the quads in text
// order. Used for templates, for DELETE WHERE and for data, whose callers add their own
// restrictions.
void Parser::parse_quads(std::vector<QuadPattern>& out) {
  DepthGuard guard(*this);
  expect_punct("{");
  auto block = [&](const std::optional<TermPattern>& graph) {
    std::vector<TripleSyntax> triples;
    // Stopping at GRAPH lets default-graph triples be followed by a GRAPH block. Inside such a
    // block it makes a nested GRAPH fail at the expected "}".
    while (!at_punct("}") && !at_word("GRAPH")) {
      parse_triples_same_subject(triples, false);
      if (!accept_punct(".")) break;
    }
    for (auto& t : to_template(triples, current_.offset))
      out.push_back(QuadPattern{std::move(t.subject), std::move(t.predicate), std::move(t.object), graph});
  };
  while (!at_punct("}")) {
    if (accept_word("GRAPH")) {
      TermPattern name = parse_var_or_iri();
      expect_punct("{");
      block(name);
      expect_punct("}");
      accept_punct(".");
    } else {
      block(std::nullopt);
      // Two triples without a dot between them end up here. The check also ensures that the outer
      // loop goes on only at a GRAPH block or the closing brace.
      if (!at_punct("}") && !at_word("GRAPH")) unexpected("\".\", GRAPH or \"}\"");
    }
  }
  expect_punct("}");
}

std::vector<QuadPattern> Parser::parse_quad_pattern() {
  // Blank node labels in templates are not tied to a pattern scope. Callers that read a DELETE
  // part check for blank nodes themselves.
  in_template_ = true;
  std::vector<QuadPattern> quads;
  parse_quads(quads);
  in_template_ = false;
  return quads;
}

// Parses quads with the pattern grammar and then requires each one to be ground, meaning free of
// variables. All errors from that second step point to the opening brace.
std::vector<rdf::Quad> Parser::parse_quad_data(bool allow_blank_nodes) {
  std::size_t at = current_.offset;
  std::vector<QuadPattern> patterns;
  in_template_ = true;
  // Set for INSERT DATA only, where blank_node() then ties each label to the operation. DELETE
  // DATA rejects blank nodes below instead.
  random_labels_ = allow_blank_nodes;
  parse_quads(patterns);
  random_labels_ = false;
  in_template_ = false;
  std::vector<rdf::Quad> quads;
  quads.reserve(patterns.size());
  // Converts a pattern into a term, going down into triple terms. A lambda cannot call itself by
  // name, so it receives itself as the first argument.
  auto ground = [&](const auto& self, const TermPattern& t) -> rdf::Term {
    if (t.is_variable()) fail_at(at, "variables are not allowed in data: ?" + t.variable().name);
    if (t.is_term()) {
      if (t.term().is_blank_node() && !allow_blank_nodes)
        fail_at(at, "blank nodes are not allowed in DELETE DATA");
      return t.term();
    }
    const TriplePattern& tp = t.triple_pattern();
    rdf::Term s = self(self, tp.subject);
    if (!s.is_iri() && !s.is_blank_node())
      fail_at(at, "the subject of a triple term must be an IRI or a blank node");
    return rdf::Term::triple(std::move(s), self(self, tp.predicate), self(self, tp.object));
  };
  for (const QuadPattern& q : patterns) {
    rdf::Quad quad{ground(ground, q.subject), ground(ground, q.predicate), ground(ground, q.object),
                   std::nullopt};
    // A literal or a triple term can be ground and still not be a valid subject, so the kind is
    // checked separately.
    if (!quad.subject.is_iri() && !quad.subject.is_blank_node())
      fail_at(at, "the subject of a quad must be an IRI or a blank node");
    if (q.graph) quad.graph_name = ground(ground, *q.graph);
    quads.push_back(std::move(quad));
  }
  return quads;
}

UpdateOperation Parser::parse_update_operation() {
  std::size_t at = current_.offset;
  // data_labels_ is not cleared here, since it has to remember labels across the operations of the
  // request.
  label_scopes_.clear();  // pattern blank-node labels are scoped to one operation
  if (accept_word("LOAD")) {
    LoadOperation op;
    op.silent = accept_word("SILENT");
    op.source = parse_iri();
    if (accept_word("INTO")) op.destination = parse_graph_ref();
    return op;
  }
  if (accept_word("CLEAR")) {
    ClearOperation op;
    op.silent = accept_word("SILENT");
    op.target = parse_graph_ref_all();
    return op;
  }
  if (accept_word("DROP")) {
    DropOperation op;
    op.silent = accept_word("SILENT");
    op.target = parse_graph_ref_all();
    return op;
  }
  if (accept_word("CREATE")) {
    CreateOperation op;
    op.silent = accept_word("SILENT");
    op.graph = parse_graph_ref();
    return op;
  }
  // The second word is checked before anything is consumed, because INSERT can also start a
  // template.
  if (at_word("INSERT") && peek_word("DATA")) {
    advance();
    advance();
    // A new number for each INSERT DATA: a label stored under 1 and used again under 2 is refused
    // by blank_node().
    ++data_operation_;
    return InsertDataOperation{parse_quad_data(true)};
  }
  // If neither DATA nor WHERE follows, DELETE stays unread and the general form below picks it up.
  if (at_word("DELETE")) {
    if (peek_word("DATA")) {
      advance();
      advance();
      return DeleteDataOperation{parse_quad_data(false)};
    }
    if (peek_word("WHERE")) {
      advance();
      advance();
      std::vector<QuadPattern> quads = parse_quad_pattern();
      for (const auto& q : quads)
        if (has_blank_node(q)) fail_at(at, "blank nodes are not allowed in DELETE WHERE");
      DeleteInsertOperation op;
      // The same quads serve as pattern and as delete template, so the pattern is built before
      // they are moved. Its variables therefore cover the template too.
      op.pattern = quads_as_pattern(quads);
      op.delete_templates = std::move(quads);
      add_to_variable_table(op.variables, op.pattern);
      return op;
    }
  }
  // DELETE / INSERT ... WHERE, possibly after WITH.
  DeleteInsertOperation op;
  std::optional<std::string> with;
  if (accept_word("WITH")) with = parse_iri();
  bool any = false;
  if (accept_word("DELETE")) {
    any = true;
    op.delete_templates = parse_quad_pattern();
    for (const auto& q : op.delete_templates)
      if (has_blank_node(q)) fail_at(at, "blank nodes are not allowed in DELETE templates");
  }
  if (accept_word("INSERT")) {
    any = true;
    op.insert_templates = parse_quad_pattern();
  }
  // Reached with WITH but neither DELETE nor INSERT, and also by any word that starts no known
  // operation.
  if (!any) unexpected("an update operation");
  while (accept_word("USING")) {
    if (!op.dataset) op.dataset.emplace().named_graphs.emplace();
    if (accept_word("NAMED")) {
      op.dataset->named_graphs->push_back(parse_iri());
    } else {
      op.dataset->default_graphs.push_back(parse_iri());
    }
  }
  expect_word("WHERE");
  op.pattern = parse_group_graph_pattern();
  if (with) {
    // Applied once everything is parsed, and only to quads outside a GRAPH block. Quads with a
    // graph of their own keep it.
    for (auto* templates : {&op.delete_templates, &op.insert_templates})
      for (auto& q : *templates)
        if (!q.graph) q.graph = TermPattern{rdf::Term::iri(*with)};
    // A USING clause takes precedence over WITH for matching. Otherwise the WITH graph becomes the
    // default graph, and the named graph list is left absent, not empty as USING would make it.
    if (!op.dataset) op.dataset = QueryDataset{{*with}, std::nullopt};
  }
  add_to_variable_table(op.variables, op.pattern);
  // Templates may name variables that the pattern does not have, and those need table entries as
  // well.
  for (auto* templates : {&op.delete_templates, &op.insert_templates})
    for (const auto& q : *templates) {
      add_to_variable_table(op.variables, q.subject);
      add_to_variable_table(op.variables, q.predicate);
      add_to_variable_table(op.variables, q.object);
      if (q.graph) add_to_variable_table(op.variables, *q.graph);
    }
  return op;
}

}  // namespace quarn::sparql::parser
