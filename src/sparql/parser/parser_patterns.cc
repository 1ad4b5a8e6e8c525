// Group graph patterns, triples (with collections, blank-node property lists, reified
// triples, triple terms and annotations), property paths and VALUES blocks.
#include <algorithm>

#include "rdf/vocab.h"
#include "sparql/parser/parser.h"

namespace quarn::sparql::parser {
namespace {

TermPattern iri_pattern(std::string_view iri) { return TermPattern{rdf::Term::iri(std::string(iri))}; }

TermPattern triple_term(TermPattern s, TermPattern p, TermPattern o) {
  return TermPattern{Box<TriplePattern>(TriplePattern{std::move(s), std::move(p), std::move(o)})};
}

// Builds an inner path node; the unary kinds pass no second operand and leave that field as
// constructed.
PathExpression path_node(PathExpression::Kind kind, PathExpression first,
                         std::optional<PathExpression> second = std::nullopt) {
  PathExpression p;
  p.kind = kind;
  p.first = Box<PathExpression>(std::move(first));
  if (second) p.second = Box<PathExpression>(std::move(*second));
  return p;
}

PathExpression iri_path(std::string iri) {
  PathExpression p;
  p.kind = PathExpression::Kind::Iri;
  p.iri = std::move(iri);
  return p;
}

PathExpression negated_set(std::vector<std::string> iris) {
  PathExpression p;
  p.kind = PathExpression::Kind::NegatedSet;
  p.negated.iris = std::move(iris);
  return p;
}

}  // namespace

// Used where a group's filters belong to the group itself; OPTIONAL calls parse_group instead to
// get them separately.
GraphPattern Parser::parse_group_graph_pattern() { return parse_group().filtered(); }

// Reads one braced group and turns its elements into algebra once the closing brace is reached.
// The guard covers nested groups, sub-SELECTs and EXISTS patterns, since they come through here.
TranslatedGroup Parser::parse_group() {
  DepthGuard guard(*this);
  expect_punct("{");
  if (at_word("SELECT")) {
    GraphPattern sub = parse_sub_select();
    expect_punct("}");
    // A sub-SELECT fills the whole group, so it skips element translation and leaves no filter for
    // the caller to place.
    return TranslatedGroup{std::move(sub), std::nullopt};
  }
  // No aggregate inside a pattern (an EXISTS in HAVING included); a sub-SELECT has its own.
  std::vector<AggregateBinding>* outer_aggregates = aggregates_;
  aggregates_ = nullptr;
  // Blank-node labels are scoped by this number. Raising it before and after the elements
  // separates the labels inside the braces from those on either side.
  ++bgp_scope_;
  std::vector<GroupElement> elements = parse_group_elements();
  ++bgp_scope_;
  aggregates_ = outer_aggregates;
  expect_punct("}");
  auto translated = translate_group(std::move(elements), *this);
  // Translation finds errors that need the whole group, after its tokens are gone, so it carries
  // the offset to blame.
  if (!translated) fail_at(translated.error().offset, translated.error().message);
  return std::move(*translated);
}

// Reads elements up to the closing brace, which is left for the caller. If the text ends first, no
// keyword matches and the triples branch fails, so the loop cannot run on at the end.
std::vector<GroupElement> Parser::parse_group_elements() {
  std::vector<GroupElement> elements;
  ChainGuard chain(*this);  // each element adds a join, filter or other level over the rest
  bool separated = true;    // two triples blocks need a "." or another element between them
  while (!at_punct("}")) {
    chain.link();
    // Taken before the keyword is consumed, so the offset stored with the element marks its start.
    std::size_t offset = current_.offset;
    if (accept_word("FILTER")) {
      elements.push_back({FilterElement{parse_constraint()}, offset});
    } else if (at_word("OPTIONAL") || at_word("MINUS")) {
      bool optional = at_word("OPTIONAL");
      advance();
      TranslatedGroup inner = parse_group();
      if (optional) {
        // The filter travels apart from the pattern because in SPARQL it is the condition of the
        // left join and may use variables bound outside the OPTIONAL. In "?s :p ?x OPTIONAL { ?s
        // :q ?y FILTER(?y > ?x) }" the ?x comes from the left side.
        elements.push_back(
            {OptionalElement{std::move(inner.pattern), std::move(inner.filter)}, offset});
      } else {
        // MINUS has no join condition, so its filters are applied inside the group before the
        // subtraction.
        elements.push_back({MinusElement{std::move(inner).filtered()}, offset});
      }
    } else if (accept_word("GRAPH")) {
      TermPattern name = parse_var_or_iri();
      GraphPattern inner = parse_group_graph_pattern();
      elements.push_back(
          {PatternElement{GraphPattern{GraphGraphPattern{std::move(name), std::move(inner)}}},
           offset});
    } else if (accept_word("SERVICE")) {
      bool silent = accept_word("SILENT");
      TermPattern name = parse_var_or_iri();
      GraphPattern inner = parse_group_graph_pattern();
      elements.push_back(
          {PatternElement{GraphPattern{ServicePattern{std::move(name), std::move(inner), silent}}},
           offset});
    } else if (accept_word("BIND")) {
      expect_punct("(");
      Expression expression = parse_expression();
      expect_word("AS");
      Variable variable = parse_var();
      expect_punct(")");
      elements.push_back({BindElement{std::move(expression), std::move(variable)}, offset});
    } else if (accept_word("VALUES")) {
      elements.push_back({PatternElement{GraphPattern{parse_data_block()}}, offset});
    } else if (at_punct("{")) {
      GraphPattern pattern = parse_group_graph_pattern();
      // Unions are left-deep: "{A} UNION {B} UNION {C}" becomes Union(Union(A, B), C). Without any
      // UNION the braces simply yield a nested group.
      ChainGuard unions(*this);
      while (accept_word("UNION")) {
        unions.link();
        GraphPattern right = parse_group_graph_pattern();
        pattern = GraphPattern{UnionPattern{std::move(pattern), std::move(right)}};
      }
      elements.push_back({PatternElement{std::move(pattern)}, offset});
    } else {
      if (!separated) unexpected("\".\"");
      TriplesElement block;
      parse_triples_same_subject(block.triples, true);
      separated = false;
      while (accept_punct(".")) {
        separated = true;
        // A dot may end the block instead of continuing it. A word may be a keyword such as
        // FILTER, so it goes back to the outer loop; if it is "true" or "false", that loop starts
        // a new triples block, which the dot allows.
        if (at_punct("}") || at_punct("{") || current_.kind == TokenKind::Word) break;
        parse_triples_same_subject(block.triples, true);
        separated = false;
      }
      elements.push_back({std::move(block), offset});
      // Skips the steps below: they would mark the block as separated without a dot and move on to
      // a new label scope.
      continue;
    }
    separated = true;
    // Elements such as OPTIONAL or BIND end the basic graph pattern, so labels after them count as
    // a new one. For a FILTER this line leaves the scope number alone.
    if (!std::holds_alternative<FilterElement>(elements.back().node)) ++bgp_scope_;
    accept_punct(".");
  }
  return elements;
}

void Parser::parse_triples_same_subject(std::vector<TripleSyntax>& out, bool paths) {
  // These subjects can produce triples by themselves, so "[ :p 1 ] ." is complete without
  // predicates. The tokens "[]" and "()" are different ones and still need a property list. It is
  // tested before the subject is consumed.
  bool property_list_optional = at_punct("[") || at_punct("(") || at_punct("<<");
  TermPattern subject = parse_graph_node(out, paths);
  if (property_list_optional && !at_verb(paths)) return;
  parse_property_list(subject, out, paths);
}

// Tells whether a predicate can start here. The "a" keyword is compared exactly, unlike other
// keywords, so "A" is not a verb. Path openers count only where paths are allowed.
bool Parser::at_verb(bool paths) const {
  if (current_.kind == TokenKind::Var || at_iri()) return true;
  if (current_.kind == TokenKind::Word && current_.text == "a") return true;
  return paths && (at_punct("^") || at_punct("!") || at_punct("("));
}

std::variant<TermPattern, PathExpression> Parser::parse_verb(bool paths) {
  if (current_.kind == TokenKind::Var) return TermPattern{parse_var()};
  if (!paths) return iri_pattern(parse_verb_iri_or_a());
  PathExpression path = parse_path();
  // A path that is just one IRI, even in brackets as in "(:p)", becomes an ordinary predicate. The
  // triple then needs no path handling and can carry an annotation.
  if (path.kind == PathExpression::Kind::Iri) return iri_pattern(path.iri);
  return path;
}

// Reads predicates separated by ";" and objects separated by ",", all for one subject. At least
// one predicate is required.
void Parser::parse_property_list(const TermPattern& subject, std::vector<TripleSyntax>& out,
                                 bool paths) {
  while (true) {
    if (!at_verb(paths)) unexpected("a predicate");
    auto verb = parse_verb(paths);
    do {
      // Parsing the object may append triples of its own, so the position is noted first and the
      // main triple is inserted ahead of them. In "?s :p [ :q 1 ]" the triple with :p precedes the
      // one with :q.
      std::size_t at = out.size();
      TermPattern object = parse_graph_node(out, paths);
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), TripleSyntax{subject, verb, object});
      if (at_punct("~") || at_punct("{|")) {
        const TermPattern* predicate = std::get_if<TermPattern>(&verb);
        // An annotation refers to a triple term, whose predicate must be a single term; a path
        // such as ":p/:q" has none to offer.
        if (!predicate) fail("an annotation needs a predicate that is an IRI or a variable");
        parse_annotation(TriplePattern{subject, *predicate, object}, out, paths);
      }
    } while (accept_punct(","));
    if (!accept_punct(";")) return;
    // Repeated and trailing semicolons are allowed: after "?s :p 1 ; ;" the list just ends if no
    // verb follows.
    while (accept_punct(";")) {
    }
    if (!at_verb(paths)) return;
  }
}

// Handles any sequence of "~" reifiers and "{| |}" blocks after an object. Each reifier gets an
// rdf:reifies triple pointing at the annotated triple, and a block's properties are stated about
// its reifier.
void Parser::parse_annotation(const TriplePattern& triple, std::vector<TripleSyntax>& out,
                              bool paths) {
  TermPattern reified = TermPattern{Box<TriplePattern>(triple)};
  TermPattern reifies = iri_pattern(rdf::ns::RDF_REIFIES);
  // The reifier from the latest "~", waiting for a block to describe it. In "~ :r {| :a 1 |} {| :b
  // 2 |}" the first block describes :r and the second gets a fresh blank node.
  std::optional<TermPattern> pending;
  while (true) {
    if (accept_punct("~")) {
      TermPattern reifier = parse_reifier_id(out);
      out.push_back(TripleSyntax{reifier, reifies, reified});
      pending = reifier;
    } else if (at_punct("{|")) {
      DepthGuard guard(*this);
      advance();
      TermPattern reifier = pending ? *pending : TermPattern{fresh_blank_node()};
      // A pending reifier got its rdf:reifies triple when "~" was read, so the triple is added
      // only for a fresh one.
      if (!pending) out.push_back(TripleSyntax{reifier, reifies, reified});
      pending.reset();
      parse_property_list(reifier, out, paths);
      expect_punct("|}");
    } else {
      return;
    }
  }
}

// Returns the term that stands for what was read and appends the triples it implies to out.
// Collections, property lists and triple terms recurse through here, so the guard limits their
// nesting.
TermPattern Parser::parse_graph_node(std::vector<TripleSyntax>& out, bool paths) {
  DepthGuard guard(*this);
  switch (current_.kind) {
    case TokenKind::Var:
      return TermPattern{parse_var()};
    case TokenKind::IriRef:
    case TokenKind::PrefixedName:
      return TermPattern{rdf::Term::iri(parse_iri())};
    case TokenKind::BlankNodeLabel: {
      // The label is resolved before advancing, because its text and offset belong to the current
      // token.
      rdf::Term b = blank_node(current_.text, current_.offset);
      advance();
      return TermPattern{std::move(b)};
    }
    case TokenKind::String:
    case TokenKind::Integer:
    case TokenKind::Decimal:
    case TokenKind::Double:
      return TermPattern{parse_literal()};
    case TokenKind::Word:
      if (at_word("true") || at_word("false")) return TermPattern{parse_literal()};
      break;
    case TokenKind::Punct:
      if (accept_punct("[]")) return TermPattern{fresh_blank_node()};
      if (accept_punct("()")) return iri_pattern(rdf::ns::RDF_NIL);
      if (at_punct("[")) return parse_blank_node_property_list(out, paths);
      if (at_punct("(")) return parse_collection(out, paths);
      if (at_punct("<<(")) return parse_triple_term();
      if (at_punct("<<")) return parse_reified_triple(out);
      break;
    default:
      break;
  }
  unexpected("a term");
}

// Expands a list into rdf:first and rdf:rest triples and returns its head. "(1 2)" gives b0 first
// 1, b0 rest b1, b1 first 2, b1 rest rdf:nil, where b0 and b1 are fresh blank nodes.
TermPattern Parser::parse_collection(std::vector<TripleSyntax>& out, bool paths) {
  expect_punct("(");
  std::vector<TermPattern> items;
  // Triples from each item are held back, since the list nodes are created after all items are
  // read; they are then placed right after that item's rdf:first triple.
  std::vector<std::vector<TripleSyntax>> nested;
  while (!accept_punct(")")) {
    // Without this check a list cut off by the end of the text would be reported as lacking a
    // term, not a bracket.
    if (current_.kind == TokenKind::End) unexpected("\")\"");
    nested.emplace_back();
    items.push_back(parse_graph_node(nested.back(), paths));
  }
  TermPattern head = TermPattern{fresh_blank_node()};
  TermPattern node = head;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(TripleSyntax{node, iri_pattern(rdf::ns::RDF_FIRST), items[i]});
    for (auto& t : nested[i]) out.push_back(std::move(t));
    TermPattern next = i + 1 < items.size() ? TermPattern{fresh_blank_node()}
                                            : iri_pattern(rdf::ns::RDF_NIL);
    out.push_back(TripleSyntax{node, iri_pattern(rdf::ns::RDF_REST), next});
    node = next;
  }
  return head;
}

TermPattern Parser::parse_blank_node_property_list(std::vector<TripleSyntax>& out, bool paths) {
  expect_punct("[");
  TermPattern node = TermPattern{fresh_blank_node()};
  // Needs at least one predicate, so the node returned has triples about it in out.
  parse_property_list(node, out, paths);
  expect_punct("]");
  return node;
}

// Nested reified triples append to out and are represented by their reifier. The token "[]" passes
// the check because it adds no triples.
TermPattern Parser::parse_reified_triple_term(std::vector<TripleSyntax>& out) {
  // A subject or object inside << >>: no collections and no property lists.
  if (at_punct("<<")) return parse_reified_triple(out);
  if (at_punct("<<(")) return parse_triple_term();
  if (at_punct("[") || at_punct("(") || at_punct("()")) unexpected("a term inside << >>");
  return parse_graph_node(out, false);
}

TermPattern Parser::parse_reifier_id(std::vector<TripleSyntax>& out) {
  // After "~": a variable, an IRI or a blank node; nothing written means a fresh blank node.
  if (current_.kind == TokenKind::Var || at_iri() || current_.kind == TokenKind::BlankNodeLabel ||
      at_punct("[]"))
    return parse_graph_node(out, false);
  // Nothing is consumed here, so the caller continues at the token after "~".
  return TermPattern{fresh_blank_node()};
}

// Returns the reifier, which takes the place of the whole construct in the surrounding triple. "<<
// :s :p :o ~ :r >>" yields :r and adds ":r rdf:reifies <<( :s :p :o )>>"; the triple :s :p :o
// itself is not added as a pattern.
TermPattern Parser::parse_reified_triple(std::vector<TripleSyntax>& out) {
  DepthGuard guard(*this);
  expect_punct("<<");
  TermPattern subject = parse_reified_triple_term(out);
  TermPattern predicate = current_.kind == TokenKind::Var ? TermPattern{parse_var()}
                                                          : iri_pattern(parse_verb_iri_or_a());
  TermPattern object = parse_reified_triple_term(out);
  TermPattern reifier =
      accept_punct("~") ? parse_reifier_id(out) : TermPattern{fresh_blank_node()};
  expect_punct(">>");
  out.push_back(TripleSyntax{reifier, iri_pattern(rdf::ns::RDF_REIFIES),
                             triple_term(std::move(subject), std::move(predicate), std::move(object))});
  return reifier;
}

TermPattern Parser::parse_triple_term_part() {
  // A subject or object inside <<( )>>: a plain term or another triple term, nothing that
  // would add triples.
  if (at_punct("[") || at_punct("(") || at_punct("()") || at_punct("<<"))
    unexpected("a term inside <<( )>>");
  // Stays empty, since the forms that append triples were refused above; parse_graph_node just
  // needs somewhere to write.
  std::vector<TripleSyntax> none;
  return parse_graph_node(none, false);
}

// Unlike the << >> form, this is a term by itself: it has no reifier and adds nothing to the
// surrounding triples.
TermPattern Parser::parse_triple_term() {
  DepthGuard guard(*this);
  expect_punct("<<(");
  TermPattern subject = parse_triple_term_part();
  TermPattern predicate = current_.kind == TokenKind::Var ? TermPattern{parse_var()}
                                                          : iri_pattern(parse_verb_iri_or_a());
  TermPattern object = parse_triple_term_part();
  expect_punct(")>>");
  return triple_term(std::move(subject), std::move(predicate), std::move(object));
}

// ---- property paths ------------------------------------------------------------------------

PathExpression Parser::parse_path() {
  // Bracketed paths come back here, so this guard counts them. "|" binds loosest, then "/":
  // ":a|:b/:c" becomes Alternative(:a, Sequence(:b, :c)).
  DepthGuard guard(*this);
  PathExpression path = parse_path_sequence();
  ChainGuard chain(*this);
  while (accept_punct("|")) {
    chain.link();
    PathExpression right = parse_path_sequence();
    path = path_node(PathExpression::Kind::Alternative, std::move(path), std::move(right));
  }
  return path;
}

PathExpression Parser::parse_path_sequence() {
  PathExpression path = parse_path_elt_or_inverse();
  ChainGuard chain(*this);
  while (accept_punct("/")) {
    chain.link();
    PathExpression right = parse_path_elt_or_inverse();
    path = path_node(PathExpression::Kind::Sequence, std::move(path), std::move(right));
  }
  return path;
}

// Takes at most one of "*", "+" and "?"; a repeated modifier needs brackets.
PathExpression Parser::parse_path_elt_or_inverse() {
  bool inverse = accept_punct("^");
  PathExpression path = parse_path_primary();
  if (accept_punct("*")) {
    path = path_node(PathExpression::Kind::ZeroOrMore, std::move(path));
  } else if (accept_punct("+")) {
    path = path_node(PathExpression::Kind::OneOrMore, std::move(path));
  } else if (accept_punct("?")) {
    path = path_node(PathExpression::Kind::ZeroOrOne, std::move(path));
  }
  // The inverse is applied last, around the modifier: "^:p*" becomes Reverse(ZeroOrMore(:p)).
  if (inverse) path = path_node(PathExpression::Kind::Reverse, std::move(path));
  return path;
}

PathExpression Parser::parse_path_primary() {
  if (accept_punct("(")) {
    PathExpression path = parse_path();
    expect_punct(")");
    return path;
  }
  if (at_punct("!")) return parse_negated_property_set();
  return iri_path(parse_verb_iri_or_a());
}

// A negated set holds plain IRIs of one direction, so forward and inverse members are collected
// separately and joined afterwards. "!(:a|^:b)" becomes Alternative(NegatedSet{:a},
// Reverse(NegatedSet{:b})).
PathExpression Parser::parse_negated_property_set() {
  expect_punct("!");
  std::vector<std::string> forward;
  std::vector<std::string> inverse;
  auto one = [&] {
    if (accept_punct("^")) {
      inverse.push_back(parse_verb_iri_or_a());
    } else {
      forward.push_back(parse_verb_iri_or_a());
    }
  };
  if (accept_punct("()")) {
    // !() excludes nothing: any forward step.
  } else if (accept_punct("(")) {
    one();
    while (accept_punct("|")) one();
    expect_punct(")");
  } else {
    one();
  }
  // Also covers "!()", where both lists are empty and the result is an empty forward set.
  if (inverse.empty()) return negated_set(std::move(forward));
  PathExpression reversed =
      path_node(PathExpression::Kind::Reverse, negated_set(std::move(inverse)));
  // With inverse members alone no forward set may be added: an empty one excludes nothing, so
  // "!(^:b)" would then match every forward step too.
  if (forward.empty()) return reversed;
  return path_node(PathExpression::Kind::Alternative, negated_set(std::move(forward)),
                   std::move(reversed));
}

// ---- VALUES --------------------------------------------------------------------------------

rdf::Term Parser::parse_triple_term_data() {
  // VALUES holds data, so variables and blank nodes are refused here, unlike in parse_triple_term.
  // The recursion for a nested object has its own guard level.
  DepthGuard guard(*this);
  expect_punct("<<(");
  if (!at_iri()) unexpected("an IRI as the subject of a triple term");
  rdf::Term subject = rdf::Term::iri(parse_iri());
  rdf::Term predicate = rdf::Term::iri(parse_verb_iri_or_a());
  rdf::Term object;
  if (at_punct("<<(")) {
    object = parse_triple_term_data();
  } else if (at_iri()) {
    object = rdf::Term::iri(parse_iri());
  } else if (at_literal()) {
    object = parse_literal();
  } else {
    unexpected("an IRI, a literal or a triple term");
  }
  expect_punct(")>>");
  return rdf::Term::triple(std::move(subject), std::move(predicate), std::move(object));
}

std::optional<rdf::Term> Parser::parse_data_block_value() {
  // UNDEF is an empty optional: the row keeps its position for that variable but leaves it
  // unbound.
  if (accept_word("UNDEF")) return std::nullopt;
  if (at_punct("<<(")) return parse_triple_term_data();
  if (at_iri()) return rdf::Term::iri(parse_iri());
  if (at_literal()) return parse_literal();
  unexpected("a value, UNDEF or \")\"");
}

// Reads both forms into the same shape, with each row holding one entry per variable in the order
// of the variable list.
ValuesPattern Parser::parse_data_block() {
  ValuesPattern values;
  if (current_.kind == TokenKind::Var) {
    values.variables.push_back(parse_var());
    expect_punct("{");
    while (!accept_punct("}")) {
      if (current_.kind == TokenKind::End) unexpected("\"}\"");
      // In the short form each value is a row of its own: "?x { 1 UNDEF }" gives two rows, the
      // second unbound.
      values.rows.push_back({parse_data_block_value()});
    }
    return values;
  }
  // The variable list may be empty. Its rows are then written "()" and kept as empty rows, so "()
  // { () () }" has two solutions that bind nothing.
  if (!accept_punct("()")) {
    expect_punct("(");
    while (!accept_punct(")")) {
      std::size_t at = current_.offset;
      Variable v = parse_var();
      if (std::find(values.variables.begin(), values.variables.end(), v) != values.variables.end())
        fail_at(at, "variable ?" + v.name + " appears twice in VALUES");
      values.variables.push_back(std::move(v));
    }
  }
  expect_punct("{");
  while (!accept_punct("}")) {
    // Saved before the row is read, so a wrong count is reported at the start of the row, not
    // after it.
    std::size_t at = current_.offset;
    std::vector<std::optional<rdf::Term>> row;
    if (!accept_punct("()")) {
      expect_punct("(");
      while (!accept_punct(")")) {
        if (current_.kind == TokenKind::End) unexpected("\")\"");
        row.push_back(parse_data_block_value());
      }
    }
    // Keeps values and variables aligned by position: "(?a ?b) { (1) }" fails with 1 value for 2
    // variables, and a gap has to be written as UNDEF.
    if (row.size() != values.variables.size())
      fail_at(at, "a VALUES row has " + std::to_string(row.size()) + " values for " +
                      std::to_string(values.variables.size()) + " variables");
    values.rows.push_back(std::move(row));
  }
  return values;
}

}  // namespace quarn::sparql::parser
