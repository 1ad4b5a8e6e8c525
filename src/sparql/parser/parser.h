#pragma once
// The recursive-descent parser shared by queries and updates. It reads tokens from the
// Lexer, keeps the prologue (base, prefixes), blank-node label scopes and the aggregates of
// the SELECT being read, and hands group and query pieces to the translation.
//
// Every recursion goes through a DepthGuard, so hostile nesting ends in a syntax error at
// MAX_NESTING_DEPTH, never in a stack overflow.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/iri.h"
#include "sparql/algebra/query.h"
#include "sparql/algebra/update.h"
#include "sparql/parser/lexer.h"
#include "sparql/parser/syntax.h"
#include "sparql/parser/translate.h"
#include "util/hash_tables.h"

namespace quarn::sparql::parser {

class Parser : public LabelSource {
 public:
  Parser(std::string_view text, std::optional<rdf::BaseIri> base);

  Query parse_query_unit();
  Update parse_update_unit();

  std::string fresh_label() override;

 private:
  // ---- tokens (parser_core.cc)
  void advance();
  const Token& peek_token();  // the token after the current one
  bool at_word(std::string_view keyword) const;
  bool peek_word(std::string_view keyword);  // the token after the current one
  bool at_punct(std::string_view p) const;
  bool accept_word(std::string_view keyword);
  bool accept_punct(std::string_view p);
  void expect_word(std::string_view keyword);
  void expect_punct(std::string_view p);
  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_at(std::size_t offset, std::string message) const;
  [[noreturn]] void unexpected(std::string_view wanted) const;

  // One level of syntactic nesting (it also adds one to the tree height).
  struct DepthGuard {
    explicit DepthGuard(Parser& p);
    ~DepthGuard() { --parser.depth_, --parser.height_; }
    Parser& parser;
  };
  // The links of a left-deep chain (a UNION chain, "a || b || c", a group's elements): each
  // adds one to the tree height until the chain ends.
  struct ChainGuard {
    explicit ChainGuard(Parser& p) : parser(p) {}
    ~ChainGuard() { parser.height_ -= links; }
    void link();
    Parser& parser;
    std::size_t links = 0;
  };

  // ---- prologue and terms (parser_terms.cc)
  void parse_prologue();
  bool at_iri() const;
  std::string parse_iri();
  std::string resolve(std::string_view reference, std::size_t offset) const;
  Variable parse_var();
  bool at_literal() const;
  rdf::Term parse_literal();
  rdf::Term parse_numeric_literal();
  rdf::Term blank_node(std::string_view label, std::size_t offset);
  rdf::Term fresh_blank_node();
  TermPattern parse_var_or_iri();
  std::string parse_verb_iri_or_a();

  // ---- triples, paths and group patterns (parser_patterns.cc)
  GraphPattern parse_group_graph_pattern();
  TranslatedGroup parse_group();  // its own FILTERs kept apart
  std::vector<GroupElement> parse_group_elements();
  void parse_triples_same_subject(std::vector<TripleSyntax>& out, bool paths);
  void parse_property_list(const TermPattern& subject, std::vector<TripleSyntax>& out,
                           bool paths);
  bool at_verb(bool paths) const;
  std::variant<TermPattern, PathExpression> parse_verb(bool paths);
  TermPattern parse_graph_node(std::vector<TripleSyntax>& out, bool paths);
  TermPattern parse_collection(std::vector<TripleSyntax>& out, bool paths);
  TermPattern parse_blank_node_property_list(std::vector<TripleSyntax>& out, bool paths);
  TermPattern parse_reified_triple(std::vector<TripleSyntax>& out);
  TermPattern parse_reifier_id(std::vector<TripleSyntax>& out);
  TermPattern parse_reified_triple_term(std::vector<TripleSyntax>& out);
  TermPattern parse_triple_term();
  TermPattern parse_triple_term_part();
  void parse_annotation(const TriplePattern& triple, std::vector<TripleSyntax>& out, bool paths);
  PathExpression parse_path();
  PathExpression parse_path_sequence();
  PathExpression parse_path_elt_or_inverse();
  PathExpression parse_path_primary();
  PathExpression parse_negated_property_set();
  ValuesPattern parse_data_block();
  std::optional<rdf::Term> parse_data_block_value();
  rdf::Term parse_triple_term_data();

  // ---- expressions (parser_expressions.cc)
  Expression parse_expression();
  Expression parse_or();
  Expression parse_and();
  Expression parse_relational();
  Expression parse_additive();
  Expression parse_multiplicative();
  Expression parse_unary();
  Expression parse_primary();
  Expression parse_bracketted();
  Expression parse_constraint();
  Expression parse_builtin_or_word();
  Expression parse_aggregate(std::string_view name);
  Expression parse_iri_or_function();
  Expression parse_expr_triple_term();
  std::vector<Expression> parse_expression_list();
  std::vector<Expression> parse_arguments(std::size_t min, std::size_t max);

  // ---- queries (parser_query.cc)
  std::optional<QueryDataset> parse_dataset_clauses();
  SelectClause parse_select_clause();
  SolutionModifiers parse_solution_modifiers();
  std::optional<GraphPattern> parse_values_clause();
  GraphPattern parse_sub_select();
  std::vector<TriplePattern> parse_construct_template();
  std::vector<TriplePattern> to_template(const std::vector<TripleSyntax>& triples,
                                         std::size_t offset) const;
  GraphPattern finish_query_pattern(GraphPattern where, const std::optional<SelectClause>& select,
                                    SolutionModifiers modifiers,
                                    std::vector<AggregateBinding> aggregates);

  // ---- updates (parser_update.cc)
  UpdateOperation parse_update_operation();
  std::vector<QuadPattern> parse_quad_pattern();
  std::vector<rdf::Quad> parse_quad_data(bool allow_blank_nodes);
  std::string parse_graph_ref();
  GraphTarget parse_graph_ref_all();
  std::optional<std::string> parse_graph_or_default();
  void parse_quads(std::vector<QuadPattern>& out);
  std::vector<UpdateOperation> parse_add_move_copy(std::string_view keyword);

  Lexer lexer_;
  Token current_;
  std::optional<Token> lookahead_;

  std::optional<rdf::BaseIri> base_;
  util::HashMap<std::string, std::string> prefixes_;

  std::size_t depth_ = 0;
  std::size_t height_ = 0;

  // Blank-node labels written in patterns: the basic graph pattern each belongs to.
  util::HashMap<std::string, std::size_t> label_scopes_;
  std::size_t bgp_scope_ = 0;
  // Labels written in INSERT DATA operations of this request, with the operation number.
  util::HashMap<std::string, std::size_t> data_labels_;
  std::size_t data_operation_ = 0;
  bool in_template_ = false;    // CONSTRUCT or update templates: labels are not scoped
  bool random_labels_ = false;  // INSERT DATA: generated labels unique across requests
  std::size_t label_counter_ = 0;

  // The aggregates of the SELECT being read; null where aggregates are not allowed.
  std::vector<AggregateBinding>* aggregates_ = nullptr;
  std::size_t aggregate_counter_ = 0;
};

}  // namespace quarn::sparql::parser
