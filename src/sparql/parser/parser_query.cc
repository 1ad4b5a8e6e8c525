// Query forms, dataset clauses, solution modifiers, sub-SELECT and the query entry point.
#include <charconv>
#include <limits>

#include "sparql/algebra/variable_table.h"
#include "sparql/algebra/walk.h"
#include "sparql/parser/parser.h"

namespace quarn::sparql::parser {

// Reads one whole query: prologue, query form, dataset clauses, pattern, solution modifiers,
// trailing VALUES, then the end of input. Each form parses its own head, and the four then meet in
// finish_query_pattern(), which builds the algebra. The member aggregates_ points to the list that
// collects aggregates, and null marks the places where none may appear. So it is set for the
// SELECT clause and the modifiers, and null for the dataset clauses and the WHERE pattern.
Query Parser::parse_query_unit() {
  parse_prologue();
  Query query;
  std::vector<AggregateBinding> aggregates;
  aggregates_ = &aggregates;
  if (at_word("SELECT")) {
    query.form = QueryForm::Select;
    SelectClause select = parse_select_clause();
    aggregates_ = nullptr;
    query.dataset = parse_dataset_clauses();
    accept_word("WHERE");
    GraphPattern where = parse_group_graph_pattern();
    // The same list is used again, so aggregates from the SELECT clause and from HAVING or ORDER
    // BY reach the translation together.
    aggregates_ = &aggregates;
    SolutionModifiers modifiers = parse_solution_modifiers();
    query.pattern = finish_query_pattern(std::move(where), select, std::move(modifiers),
                                         std::move(aggregates));
  } else if (accept_word("CONSTRUCT")) {
    query.form = QueryForm::Construct;
    GraphPattern where;
    // A "{" straight after CONSTRUCT means an explicit template. Anything else must be the short
    // form, where WHERE is mandatory and one block serves twice.
    if (at_punct("{")) {
      query.construct_template = parse_construct_template();
      aggregates_ = nullptr;
      query.dataset = parse_dataset_clauses();
      accept_word("WHERE");
      where = parse_group_graph_pattern();
    } else {
      aggregates_ = nullptr;
      query.dataset = parse_dataset_clauses();
      expect_word("WHERE");
      // CONSTRUCT WHERE { triples }: the triples are the template and the pattern.
      std::size_t at = current_.offset;
      expect_punct("{");
      // Gives this block a blank node scope of its own. in_template_ stays false here, so
      // blank_node() checks the labels as it does for a pattern.
      ++bgp_scope_;
      std::vector<TripleSyntax> triples;
      while (!at_punct("}")) {
        parse_triples_same_subject(triples, false);
        // The dot separates triples and may also follow the last one. Without a dot the loop ends,
        // and expect_punct("}") reports whatever else stands there.
        if (!accept_punct(".")) break;
      }
      expect_punct("}");
      // Property paths are refused here, with the error placed at the opening brace, because the
      // triples must also work as a template.
      query.construct_template = to_template(triples, at);
      where = GraphPattern{BgpPattern{query.construct_template}};
    }
    aggregates_ = &aggregates;
    SolutionModifiers modifiers = parse_solution_modifiers();
    query.pattern = finish_query_pattern(std::move(where), std::nullopt, std::move(modifiers),
                                         std::move(aggregates));
  } else if (accept_word("DESCRIBE")) {
    query.form = QueryForm::Describe;
    SelectClause select;
    if (accept_punct("*")) {
      select.star = true;
    } else {
      do {
        std::size_t at = current_.offset;
        TermPattern target = parse_var_or_iri();
        // A variable is both a projected item and a target, while an IRI is only a target:
        // DESCRIBE ?x ex:a gives one item and two targets. The item has to be copied before the
        // next line moves the target away.
        if (target.is_variable()) select.items.push_back(SelectItem{target.variable(), {}, at});
        query.describe_targets.push_back(std::move(target));
      } while (current_.kind == TokenKind::Var || at_iri());
    }
    aggregates_ = nullptr;
    query.dataset = parse_dataset_clauses();
    GraphPattern where;
    // DESCRIBE is the one form that may leave out its pattern. In that case the
    // default-constructed pattern is passed on.
    if (at_word("WHERE") || at_punct("{")) {
      accept_word("WHERE");
      where = parse_group_graph_pattern();
    }
    // The star is expanded while the pattern is still here, since finish_query_pattern() takes it
    // over by move below.
    if (select.star) {
      for (Variable& v : in_scope_variables(where)) query.describe_targets.push_back(TermPattern{v});
    }
    aggregates_ = &aggregates;
    SolutionModifiers modifiers = parse_solution_modifiers();
    query.pattern = finish_query_pattern(std::move(where), select, std::move(modifiers),
                                         std::move(aggregates));
  } else if (accept_word("ASK")) {
    query.form = QueryForm::Ask;
    aggregates_ = nullptr;
    query.dataset = parse_dataset_clauses();
    accept_word("WHERE");
    GraphPattern where = parse_group_graph_pattern();
    aggregates_ = &aggregates;
    SolutionModifiers modifiers = parse_solution_modifiers();
    query.pattern = finish_query_pattern(std::move(where), std::nullopt, std::move(modifiers),
                                         std::move(aggregates));
  } else {
    unexpected("SELECT, CONSTRUCT, DESCRIBE or ASK");
  }
  // The list is a local of this method, so the member must not keep pointing to it after the
  // return.
  aggregates_ = nullptr;
  if (current_.kind != TokenKind::End) unexpected("the end of the query");
  if (base_) query.base_iri = base_->str();
  // Built last, because it takes the finished query, with its pattern, template and describe
  // targets already in place.
  query.variables = build_variable_table(query);
  return query;
}

// Reads the optional VALUES clause that closes a query or sub-SELECT and translates all the parts
// into one algebra pattern. An empty select means a form without projection (CONSTRUCT or ASK). A
// translation error carries its own text offset and becomes a parse failure at that place.
GraphPattern Parser::finish_query_pattern(GraphPattern where,
                                          const std::optional<SelectClause>& select,
                                          SolutionModifiers modifiers,
                                          std::vector<AggregateBinding> aggregates) {
  std::vector<AggregateBinding>* saved = aggregates_;
  // The caller's list has already been moved into the parameter, so an aggregate added through the
  // pointer now would be lost.
  aggregates_ = nullptr;
  std::optional<GraphPattern> values = parse_values_clause();
  aggregates_ = saved;
  auto pattern = translate_query_pattern(std::move(where), select, std::move(modifiers),
                                         std::move(aggregates), std::move(values));
  if (!pattern) fail_at(pattern.error().offset, pattern.error().message);
  return std::move(*pattern);
}

// Parses a nested SELECT with an aggregate list of its own, so its aggregates do not mix with
// those of the outer query. The outer pointer is put back before returning. No dataset clause is
// read here, and a VALUES clause after the modifiers belongs to this sub-SELECT.
GraphPattern Parser::parse_sub_select() {
  std::vector<AggregateBinding> aggregates;
  std::vector<AggregateBinding>* saved = aggregates_;
  aggregates_ = &aggregates;
  SelectClause select = parse_select_clause();
  aggregates_ = nullptr;
  accept_word("WHERE");
  GraphPattern where = parse_group_graph_pattern();
  aggregates_ = &aggregates;
  SolutionModifiers modifiers = parse_solution_modifiers();
  GraphPattern pattern =
      finish_query_pattern(std::move(where), select, std::move(modifiers), std::move(aggregates));
  aggregates_ = saved;
  return pattern;
}

SelectClause Parser::parse_select_clause() {
  expect_word("SELECT");
  SelectClause select;
  if (accept_word("DISTINCT")) {
    select.distinct = true;
  } else if (accept_word("REDUCED")) {
    select.reduced = true;
  }
  // With a star the item list stays empty, and the check for an empty list below is skipped.
  if (accept_punct("*")) {
    select.star = true;
    return select;
  }
  while (true) {
    // Taken before any token is consumed, so for an expression item it is the offset of the
    // opening parenthesis.
    std::size_t at = current_.offset;
    if (current_.kind == TokenKind::Var) {
      select.items.push_back(SelectItem{parse_var(), std::nullopt, at});
    } else if (accept_punct("(")) {
      Expression expression = parse_expression();
      expect_word("AS");
      Variable variable = parse_var();
      expect_punct(")");
      select.items.push_back(SelectItem{std::move(variable), std::move(expression), at});
    } else {
      break;
    }
  }
  // The loop stops at the first token that starts no item, so SELECT WHERE arrives here with
  // nothing collected and fails.
  if (select.items.empty()) unexpected("a variable, \"(\" or \"*\"");
  return select;
}

// Returns nothing when there is no FROM at all, which keeps "no dataset given" apart from a
// dataset with empty lists.
std::optional<QueryDataset> Parser::parse_dataset_clauses() {
  std::optional<QueryDataset> dataset;
  while (accept_word("FROM")) {
    // The first clause also creates the named graph list. After FROM ex:a alone that list is
    // present but empty, not absent.
    if (!dataset) dataset.emplace().named_graphs.emplace();
    if (accept_word("NAMED")) {
      dataset->named_graphs->push_back(parse_iri());
    } else {
      dataset->default_graphs.push_back(parse_iri());
    }
  }
  return dataset;
}

SolutionModifiers Parser::parse_solution_modifiers() {
  SolutionModifiers modifiers;
  modifiers.offset_in_text = current_.offset;
  // Tells whether another condition follows in the current list. Function names and keywords are
  // both Word tokens, so the keywords that start a later clause are ruled out by name: GROUP BY ?x
  // HAVING stops after ?x.
  auto at_condition = [&] {
    if (at_punct("(") || at_iri() || current_.kind == TokenKind::Var) return true;
    return current_.kind == TokenKind::Word && !at_word("ORDER") && !at_word("LIMIT") &&
           !at_word("OFFSET") && !at_word("VALUES") && !at_word("HAVING");
  };
  if (accept_word("GROUP")) {
    expect_word("BY");
    modifiers.grouped = true;
    std::vector<AggregateBinding>* saved = aggregates_;
    aggregates_ = nullptr;  // no aggregate inside a group key
    do {
      if (current_.kind == TokenKind::Var) {
        modifiers.group_by.push_back(GroupKey{Expression{parse_var()}, std::nullopt});
      } else if (accept_punct("(")) {
        Expression e = parse_expression();
        std::optional<Variable> v;
        if (accept_word("AS")) v = parse_var();
        expect_punct(")");
        modifiers.group_by.push_back(GroupKey{std::move(e), std::move(v)});
      } else if (at_iri() || current_.kind == TokenKind::Word) {
        modifiers.group_by.push_back(GroupKey{parse_constraint(), std::nullopt});
      } else {
        unexpected("a group condition");
      }
    } while (at_condition());
    // Restored before HAVING and ORDER BY, where aggregates are allowed again.
    aggregates_ = saved;
  }
  if (accept_word("HAVING")) {
    // at_condition() also accepts a bare variable, which suits GROUP BY and ORDER BY but not
    // HAVING, hence the extra test at the end of the loop.
    do {
      modifiers.having.push_back(parse_constraint());
    } while (at_condition() && current_.kind != TokenKind::Var);
  }
  if (accept_word("ORDER")) {
    expect_word("BY");
    do {
      if (at_word("ASC") || at_word("DESC")) {
        // Must be read before advance(), which replaces the current token.
        bool descending = at_word("DESC");
        advance();
        modifiers.order_by.push_back(OrderCondition{parse_bracketted(), descending});
      } else if (current_.kind == TokenKind::Var) {
        modifiers.order_by.push_back(OrderCondition{Expression{parse_var()}, false});
      } else {
        modifiers.order_by.push_back(OrderCondition{parse_constraint(), false});
      }
    } while (at_condition());
  }
  // A count up to the largest signed 64-bit integer, the range of the language's integers;
  // so limit plus offset never overflows either.
  auto read_count = [&](std::string_view keyword) {
    // A signed number is an Integer token too, so the sign is checked here: +5 is refused just
    // like -5.
    if (current_.kind != TokenKind::Integer || current_.text[0] == '+' || current_.text[0] == '-')
      unexpected("a non-negative integer");
    std::int64_t value = 0;
    // A reference into the current token, so advance() has to wait until the conversion and its
    // check are done.
    const std::string& text = current_.text;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
      fail("the " + std::string(keyword) + " number is too large: at most " +
           std::to_string(std::numeric_limits<std::int64_t>::max()));
    advance();
    // The value is not negative, so the cast keeps it. Even two counts of 9223372036854775807 add
    // up to 18446744073709551614, one below the unsigned 64-bit maximum.
    return static_cast<std::uint64_t>(value);
  };
  bool limit_seen = false;
  bool offset_seen = false;
  // LIMIT and OFFSET may come in either order, each once. In LIMIT 10 LIMIT 5 the second LIMIT is
  // left unread, and at the top level the check for the end of the query then rejects it.
  while (true) {
    if (!limit_seen && accept_word("LIMIT")) {
      limit_seen = true;
      modifiers.limit = read_count("LIMIT");
    } else if (!offset_seen && accept_word("OFFSET")) {
      offset_seen = true;
      modifiers.offset = read_count("OFFSET");
    } else {
      break;
    }
  }
  return modifiers;
}

std::optional<GraphPattern> Parser::parse_values_clause() {
  if (!accept_word("VALUES")) return std::nullopt;
  return GraphPattern{parse_data_block()};
}

// Turns parsed triples into plain triple patterns. The verb is a variant, and only its term
// alternative fits a template. A path makes the call fail at the offset given by the caller.
std::vector<TriplePattern> Parser::to_template(const std::vector<TripleSyntax>& triples,
                                               std::size_t offset) const {
  std::vector<TriplePattern> out;
  out.reserve(triples.size());
  for (const TripleSyntax& t : triples) {
    const TermPattern* predicate = std::get_if<TermPattern>(&t.verb);
    if (!predicate) fail_at(offset, "a template cannot hold a property path");
    out.push_back(TriplePattern{t.subject, *predicate, t.object});
  }
  return out;
}

std::vector<TriplePattern> Parser::parse_construct_template() {
  std::size_t at = current_.offset;
  DepthGuard guard(*this);
  expect_punct("{");
  // While this is set, blank_node() records no scope for labels, so a label in the template may
  // appear again in the WHERE pattern.
  in_template_ = true;
  std::vector<TripleSyntax> triples;
  while (!at_punct("}")) {
    parse_triples_same_subject(triples, false);
    if (!accept_punct(".")) break;
  }
  in_template_ = false;
  expect_punct("}");
  return to_template(triples, at);
}

}  // namespace quarn::sparql::parser
