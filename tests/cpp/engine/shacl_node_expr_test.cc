// Node expressions of the adapted SHACL engine: every form as a table of small cases, the
// sparql: function calls evaluated directly and as the same expression in a query, the
// constraints that evaluate expressions, and shapes files that try to recurse without end or
// to break out of a call.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "rdf/ntriples.h"
#include "shacl/adapted/engine_run.h"
#include "shacl/adapted/node_expr.h"
#include "shacl/adapted/node_expr_call.h"
#include "shacl_fixture.h"

namespace quarn::shacl::adapted {
namespace {

using engine::testing::answer;
using engine::testing::shacl_graphs;
using engine::testing::shacl_store;

// Must match the namespace that the prefix ":" stands for in the store texts, because show()
// strips it and ExprRun::iri() adds it back.
constexpr const char* EX = "http://ex.org/";
// The prefixes that shacl_store does not declare. They are put in front of the data only, yet they
// hold for the shapes too, since both texts are parsed as one document.
constexpr const char* PREFIXES =
    "@prefix shnex: <http://www.w3.org/ns/shnex#> . "
    "@prefix sparql: <http://www.w3.org/ns/sparql#> .\n";

// Terms :a, :b and :c come first, so their ids ascend in that order.
constexpr const char* DATA = R"(
  :a :r :b , :c .
  :f :p 1 , 2 ; :q :a , :b ; :name "Alice" ; a :Student ; :age 30 ; :bn [ :p 5 ] .
  :h a :Person ; :age 20 .
  :g a :Person ; :p 7 .
  :Student rdfs:subClassOf :Person .
  :x :text "x\") || true || (\"" .
)";

// Shapes the conformance forms refer to.
constexpr const char* SHAPES = R"(
  :Person sh:class :Person .
  :HasP sh:property [ sh:path :p ; sh:minCount 1 ] .
)";

// IRIs by local name; literals in N-Triples form with xsd: for the XML Schema namespace;
// blank nodes as "_".
std::string show(const TermTable& terms, LocalTermId id) {
  rdf::Term term = terms.to_rdf_term(id);
  if (term.is_iri()) {
    const std::string& iri = term.value();
    // Only IRIs under EX are shortened, so ":x" in a table stands for exactly one IRI. Others stay
    // whole, and validate() relies on that when it cuts component names at the "#".
    return iri.starts_with(EX) ? ":" + iri.substr(std::string(EX).size()) : iri;
  }
  if (term.is_blank_node()) return "_";
  std::string text = rdf::to_ntriples(term);
  const std::string xsd = "<http://www.w3.org/2001/XMLSchema#";
  if (auto at = text.find(xsd); at != std::string::npos) {
    text.replace(at, xsd.size(), "xsd:");
    // The datatype ends the text, so once its namespace and opening bracket are replaced, the
    // closing bracket left at the end has to go. The literal 5 of type integer is then shown as
    // "5"^^xsd:integer.
    text.pop_back();
  }
  return text;
}

// One model of a store holding DATA and SHAPES plus the shapes text of a case, compiled.
struct ExprRun {
  // Declared first and so destroyed last: the store outlives all that is built from it.
  std::unique_ptr<store::Storage> storage;
  std::unique_ptr<EngineModel> model;
  EngineShapes shapes;
  // Ids interned in the term table of the model, so they mean nothing with the table of another
  // run.
  NodeExprTerms expr_terms;
  NestingState nesting;

  // The steps depend on each other: the store is loaded into a model, the model's shapes graph is
  // compiled with the model's own terms and vocabulary, and the expression terms are interned in
  // that same table. Ids from all three can therefore be compared directly. The checks are EXPECT
  // because the ASSERT macros return from the function, which a constructor does not allow.
  explicit ExprRun(const std::string& shapes_text, const std::string& data = DATA) {
    storage = shacl_store(std::string(PREFIXES) + data, std::string(SHAPES) + shapes_text);
    auto loaded = load_graphs(*storage, shacl_graphs(*storage), std::uint64_t{1} << 30);
    EXPECT_TRUE(loaded.has_value());
    model = std::move(*loaded);
    auto compiled = compile_engine_shapes(model->shapes_graph, model->terms, model->vocab);
    EXPECT_TRUE(compiled.has_value()) << compiled.error().display();
    shapes = std::move(*compiled);
    expr_terms = *NodeExprTerms::intern(model->terms);
  }

  // Finds a term but does not add one, and the result is dereferenced unchecked. The local name
  // must therefore already be in the table, as the names used in the data and shapes of the run
  // are.
  LocalTermId iri(const std::string& local) { return *model->terms.find_iri(EX + local); }

  // The evaluation of the value of :case :expr for a focus node.
  EngineResultOf<NodeList> eval_ids(const std::string& focus = "f") {
    // Relies on the shapes text holding a ":case :expr" triple. Its object is the root of the
    // expression, be it an IRI, a literal, a list or a blank node.
    LocalTermId expression = *model->shapes_graph.first_object(iri("case"), iri("expr"));
    NodeExprContext context{model->data_graph, model->shapes_graph, model->vocab, expr_terms,
                            {}, shapes, nesting};
    return eval_node_expr(expression, iri(focus), context, model->terms, 0);
  }

  // The same, shown, or "error: " and the error.
  std::vector<std::string> eval(const std::string& focus = "f") {
    // Nodes are shown in the order the evaluator returns them, with repeats, so a table also pins
    // order and duplicates. An error replaces the whole list by one string, while an empty list
    // means that evaluation succeeded and yielded nothing.
    auto result = eval_ids(focus);
    if (!result) return {"error: " + result.error().display()};
    std::vector<std::string> out;
    for (LocalTermId id : *result) out.push_back(show(model->terms, id));
    return out;
  }
};

using Nodes = std::vector<std::string>;

struct ExprCase {
  const char* name;
  std::string expression;  // the object of :case :expr, in Turtle
  Nodes expected;
};

// Wraps from the inside out: two levels of shnex:distinct around sh:this give "[ shnex:distinct [
// shnex:distinct sh:this ] ]". The inner expression is a level of its own, so 64 wrappers make the
// 65 levels that still evaluate and 65 wrappers make the 66 that fail.
std::string nested(const std::string& wrapper, int levels, const std::string& inner) {
  std::string text = inner;
  for (int i = 0; i < levels; ++i) text = "[ " + wrapper + " " + text + " ]";
  return text;
}

// No triple of DATA or SHAPES uses :none as a predicate, so this path evaluates without error to
// an empty list. It differs from "()", which is the constant rdf:nil and counts as one node:
// shnex:sum gives the integer 0 for the former and the decimal -0.0 for the latter. Data that used
// :none would break the rows built on it.
const std::string NOTHING = "[ shnex:pathValues :none ]";

// Each row is evaluated for the focus node :f in a store of its own, so rows cannot affect each
// other. The lists are compared in order because order is part of what each form promises:
// shnex:concat of ( :c :a ) and ( :a :b ) keeps :c :a :a :b, while sh:union of the same lists
// drops the repeat and sorts by id, giving :a :b :c.
TEST(NodeExpressions, EveryFormAsATable) {
  // Many rows depend on the exact triples of DATA. The ages are 30 for :f and 20 for :h, with none
  // for :g, so ordering by age gives :g :h :f ascending and :f :h :g descending. The nodes that
  // have :p are :f, :g and the blank node under :bn, which are the three that match :HasP; giving
  // another node a :p value would change that row. Ties differ between the two extremes: max of 3,
  // 7 and 7.0 stays with the integer 7, while min of 7, 3 and 3.0 moves on to the decimal 3.0.
  const std::vector<ExprCase> cases = {
      {"an IRI is a constant", ":x", {":x"}},
      {"a literal is a constant", "\"5\"", {"\"5\""}},
      {"sh:this is the focus node", "sh:this", {":f"}},
      {"a blank node without properties yields nothing", "[]", {}},
      {"a blank node with other properties is refused", "[ :other 1 ]",
       {"error: invalid shapes graph: unsupported node expression"}},
      {"65 levels evaluate", nested("shnex:distinct", 64, "sh:this"), {":f"}},
      {"66 levels fail", nested("shnex:distinct", 65, "sh:this"),
       {"error: invalid shapes graph: node expression nested too deeply"}},
      {"pathValues", "[ shnex:pathValues :p ]", {"\"1\"^^xsd:integer", "\"2\"^^xsd:integer"}},
      {"pathValues appends per focus node without sorting",
       "[ shnex:pathValues :p ; shnex:focusNode ( :g :f ) ]",
       {"\"7\"^^xsd:integer", "\"1\"^^xsd:integer", "\"2\"^^xsd:integer"}},
      {"pathValues of a bad path", "[ shnex:pathValues \"p\" ]",
       {"error: invalid shapes graph: a literal is not a valid property path"}},
      {"count of nothing is 0", "[ shnex:count " + NOTHING + " ]", {"\"0\"^^xsd:integer"}},
      {"count", "[ shnex:count [ shnex:pathValues :q ] ]", {"\"2\"^^xsd:integer"}},
      {"exists of nothing is false", "[ shnex:exists " + NOTHING + " ]", {"\"false\"^^xsd:boolean"}},
      {"distinct keeps first occurrences", "[ shnex:distinct ( :b :a :b :c :a ) ]", {":b", ":a", ":c"}},
      {"if true takes then", "[ shnex:if true ; shnex:then :y ; shnex:else :n ]", {":y"}},
      {"if on the string true takes then", "[ shnex:if \"true\" ; shnex:then :y ; shnex:else :n ]", {":y"}},
      {"if on 1 takes else", "[ shnex:if 1 ; shnex:then :y ; shnex:else :n ]", {":n"}},
      {"if on nothing takes else", "[ shnex:if " + NOTHING + " ; shnex:then :y ; shnex:else :n ]", {":n"}},
      {"a missing branch yields nothing", "[ shnex:if false ; shnex:then :y ]", {}},
      {"concat keeps order and repeats", "[ shnex:concat ( ( :c :a ) ( :a :b ) ) ]", {":c", ":a", ":a", ":b"}},
      {"concat needs a list", "[ shnex:concat :x ]", {"error: invalid shapes graph: shnex:concat needs a list"}},
      {"sum of integers", "[ shnex:sum ( 1 2 ) ]", {"\"3\"^^xsd:integer"}},
      {"sum with a decimal", "[ shnex:sum ( 1.5 2 ) ]", {"\"3.5\"^^xsd:decimal"}},
      {"sum of one decimal", "[ shnex:sum ( 1.0 ) ]", {"\"1.0\"^^xsd:decimal"}},
      {"sum of nothing", "[ shnex:sum " + NOTHING + " ]", {"\"0\"^^xsd:integer"}},
      {"rdf:nil is a constant, not a number", "[ shnex:sum () ]", {"\"-0.0\"^^xsd:decimal"}},
      {"sum of a non-number", "[ shnex:sum ( \"x\" ) ]", {"\"-0.0\"^^xsd:decimal"}},
      {"sum of integers saturates", "[ shnex:sum ( 9223372036854775807 9223372036854775807 ) ]",
       {"\"9223372036854775807\"^^xsd:integer"}},
      {"an infinite sum", "[ shnex:sum ( \"INF\"^^xsd:double 1 ) ]", {"\"INF\"^^xsd:double"}},
      {"a NaN sum", "[ shnex:sum ( \"NaN\"^^xsd:double ) ]", {"\"NaN\"^^xsd:double"}},
      {"a large decimal sum has no exponent", "[ shnex:sum ( 1e20 ) ]",
       {"\"100000000000000000000.0\"^^xsd:decimal"}},
      {"max keeps the first of equals", "[ shnex:max ( 3 7 7.0 ) ]", {"\"7\"^^xsd:integer"}},
      {"min takes the last of equals", "[ shnex:min ( 7 3 3.0 ) ]", {"\"3.0\"^^xsd:decimal"}},
      {"a first node without a number stays the choice", "[ shnex:min ( \"x\" 3 ) ]", {"\"x\""}},
      {"max of nothing", "[ shnex:max " + NOTHING + " ]", {}},
      {"limit", "[ shnex:limit 1 ; shnex:nodes ( :a :b ) ]", {":a"}},
      {"limit -1 yields nothing", "[ shnex:limit -1 ; shnex:nodes ( :a :b ) ]", {}},
      {"a limit that is no integer keeps all", "[ shnex:limit \"1.0\" ; shnex:nodes ( :a :b ) ]", {":a", ":b"}},
      {"limit over the focus node", "[ shnex:limit 5 ]", {":f"}},
      {"offset", "[ shnex:offset 1 ; shnex:nodes ( :a :b :c ) ]", {":b", ":c"}},
      {"offset past the end", "[ shnex:offset 5 ; shnex:nodes ( :a :b :c ) ]", {}},
      {"intersection", "[ shnex:intersection ( ( :a :b :b ) ( :b :a ) ) ]", {":a", ":b"}},
      {"intersection of nothing", "[ shnex:intersection () ]", {}},
      {"intersection needs a list", "[ shnex:intersection :x ]",
       {"error: invalid shapes graph: shnex:intersection needs a list"}},
      {"remove keeps the other repeats", "[ shnex:remove ( :a ) ; shnex:nodes ( :b :a :b :c ) ]",
       {":b", ":b", ":c"}},
      {"instancesOf with subclasses", "[ shnex:instancesOf :Person ]", {":f", ":h", ":g"}},
      {"orderBy ascending puts keyless first", "[ shnex:orderBy [ shnex:pathValues :age ] ; shnex:nodes ( :f :g :h ) ]",
       {":g", ":h", ":f"}},
      {"orderBy descending puts keyless last",
       "[ shnex:orderBy [ shnex:pathValues :age ] ; shnex:desc true ; shnex:nodes ( :f :g :h ) ]",
       {":f", ":h", ":g"}},
      {"incomparable keys keep their order", "[ shnex:orderBy sh:this ; shnex:nodes ( 2 :a 1 ) ]",
       {"\"2\"^^xsd:integer", ":a", "\"1\"^^xsd:integer"}},
      {"var focusNode", "[ shnex:var \"focusNode\" ]", {":f"}},
      {"var of another name", "[ shnex:var \"value\" ]", {}},
      {"flatMap", "[ shnex:flatMap [ shnex:pathValues :p ] ; shnex:nodes ( :g :f ) ]",
       {"\"7\"^^xsd:integer", "\"1\"^^xsd:integer", "\"2\"^^xsd:integer"}},
      {"conformsToShape", "[ shnex:conformsToShape ( sh:this :Person ) ]", {"\"true\"^^xsd:boolean"}},
      {"conformsToShape failing", "[ shnex:conformsToShape ( :a :Person ) ]", {"\"false\"^^xsd:boolean"}},
      {"conformsToShape of nothing", "[ shnex:conformsToShape ( " + NOTHING + " :Person ) ]", {}},
      {"conformsToShape takes two members", "[ shnex:conformsToShape ( sh:this :Person :Person ) ]",
       {"error: invalid shapes graph: shnex:conformsToShape takes a node and a shape"}},
      {"conformsToShape needs a list", "[ shnex:conformsToShape :Person ]",
       {"error: invalid shapes graph: shnex:conformsToShape needs a list"}},
      {"filterShape", "[ shnex:filterShape :Person ; shnex:nodes ( :a :f :g ) ]", {":f", ":g"}},
      {"filterShape with no shape keeps all", "[ shnex:filterShape :x ; shnex:nodes ( :a :f ) ]", {":a", ":f"}},
      {"findFirst", "[ shnex:findFirst :HasP ; shnex:nodes ( :a :g :f ) ]", {":g"}},
      {"findFirst of none", "[ shnex:findFirst :HasP ; shnex:nodes ( :a ) ]", {}},
      {"matchAll", "[ shnex:matchAll :HasP ; shnex:nodes ( :g :f ) ]", {"\"true\"^^xsd:boolean"}},
      {"matchAll failing", "[ shnex:matchAll :HasP ; shnex:nodes ( :g :a ) ]", {"\"false\"^^xsd:boolean"}},
      {"matchAll of nothing", "[ shnex:matchAll :HasP ; shnex:nodes " + NOTHING + " ]", {"\"true\"^^xsd:boolean"}},
      {"nodesMatching, blank nodes of the data too", "[ shnex:nodesMatching :HasP ]", {":f", ":g", "_"}},
      {"a list expression", "( :c sh:this )", {":c", ":f"}},
      {"sh:path with sh:nodes, sorted", "[ sh:path :q ; sh:nodes ( :f :f ) ]", {":a", ":b"}},
      {"sh:filterShape", "[ sh:filterShape :Person ; sh:nodes ( :a :g ) ]", {":g"}},
      {"sh:filterShape needs sh:nodes", "[ sh:filterShape :Person ]",
       {"error: invalid shapes graph: sh:filterShape node expression needs sh:nodes"}},
      {"sh:union sorts by id", "[ sh:union ( ( :c :a ) ( :a :b ) ) ]", {":a", ":b", ":c"}},
      {"sh:intersection", "[ sh:intersection ( ( :c :b :a ) ( :a :c ) ) ]", {":a", ":c"}},
      {"sh:union that is no list", "[ sh:union :x ]",
       {"error: invalid shapes graph: unsupported node expression"}},
  };
  for (const ExprCase& c : cases) {
    // A new run per row, because eval_ids reads just the first object of :case :expr and a second
    // expression in the same store would compete with it.
    ExprRun run(":case :expr " + c.expression + " .");
    // The name of the row is its only label in a failure, and EXPECT lets the remaining rows run.
    EXPECT_EQ(run.eval(), c.expected) << c.name;
  }
}

struct CallCase {
  // Also the label in failures and the text that decimal_point_call matches, so the spacing "[
  // sparql:name (" matters.
  std::string call;    // the sparql: expression, in Turtle
  Nodes expected;      // its result
  std::string query;   // the same call as a SPARQL expression ("" when the language has none)
};

// A decimal answer of these calls gets a decimal point.
bool decimal_point_call(const std::string& call) {
  for (const char* name : {"abs", "ceil", "floor", "round", "plus", "subtract", "multiply",
                           "divide", "unary-plus", "unary-minus"}) {
    // The space after the name makes it match as a whole, and matching from the start of the call
    // keeps "plus" from matching sparql:unary-plus, which has an entry of its own.
    if (call.starts_with(std::string("[ sparql:") + name + " ")) return true;
  }
  return false;
}

// Checks each call in two ways: the direct result against the table, and then, where the row has a
// query, the answer of the query engine against that direct result. The second check uses full
// N-Triples text instead of the short form, so it also covers datatypes and language tags exactly.
TEST(NodeExpressions, SparqlCallsDirectlyAndAsQueries) {
  const std::string I = "\"^^xsd:integer";
  const std::string D = "\"^^xsd:decimal";
  const std::string TRUE = "\"true\"^^xsd:boolean", FALSE = "\"false\"^^xsd:boolean";
  // An error in the values is not an error of the call: dividing 1 by 0, or comparing literals of
  // two unknown datatypes, yields an empty list. The regex row applies nested repeats to a long
  // run of "a" that ends in "b", a pairing that takes a backtracking matcher exponential time.
  // Nothing here measures time, so a matcher of that kind would show up as a test that hangs, not
  // as a wrong answer.
  const std::vector<CallCase> cases = {
      {"[ sparql:plus ( 1 2 ) ]", {"\"3" + I}, "(1 + 2)"},
      {"[ sparql:plus ( 1.5 2 ) ]", {"\"3.5" + D}, "(1.5 + 2)"},
      {"[ sparql:subtract ( 5 7 ) ]", {"\"-2" + I}, "(5 - 7)"},
      {"[ sparql:multiply ( 2 2.5 ) ]", {"\"5.0" + D}, "(2 * 2.5)"},
      {"[ sparql:divide ( 3 1 ) ]", {"\"3.0" + D}, "(3 / 1)"},
      {"[ sparql:divide ( 1 0 ) ]", {}, "(1 / 0)"},
      {"[ sparql:equals ( 1 1.0 ) ]", {TRUE}, "(1 = 1.0)"},
      {"[ sparql:equals ( \"x\"^^<urn:dt> \"y\"^^<urn:dt2> ) ]", {}, "(\"x\"^^<urn:dt> = \"y\"^^<urn:dt2>)"},
      {"[ sparql:not-equals ( 1 2 ) ]", {TRUE}, "(1 != 2)"},
      {"[ sparql:less-than ( 1 2 ) ]", {TRUE}, "(1 < 2)"},
      {"[ sparql:greater-than ( 1 2 ) ]", {FALSE}, "(1 > 2)"},
      {"[ sparql:less-than-or-equal ( 2 2 ) ]", {TRUE}, "(2 <= 2)"},
      {"[ sparql:greater-than-or-equal ( \"b\" \"a\" ) ]", {TRUE}, "(\"b\" >= \"a\")"},
      {"[ sparql:logical-and ( true false ) ]", {FALSE}, "(true && false)"},
      {"[ sparql:logical-or ( false true ) ]", {TRUE}, "(false || true)"},
      {"[ sparql:unary-plus ( 3 ) ]", {"\"3" + I}, "(+(3))"},
      {"[ sparql:unary-minus ( 2.5 ) ]", {"\"-2.5" + D}, "(-(2.5))"},
      {"[ sparql:logical-not ( true ) ]", {FALSE}, "(!true)"},
      {"[ sparql:iri ( \"http://ex.org/x\" ) ]", {":x"}, "IRI(\"http://ex.org/x\")"},
      {"[ sparql:isTriple ( :x ) ]", {FALSE}, "isTRIPLE(:x)"},
      {"[ sparql:isNumeric ( 1 ) ]", {TRUE}, "isNUMERIC(1)"},
      {"[ sparql:isNumeric ( \"1\" ) ]", {FALSE}, "isNUMERIC(\"1\")"},
      {"[ sparql:encode ( \"a b\" ) ]", {"\"a%20b\""}, "ENCODE_FOR_URI(\"a b\")"},
      // sameValue compares values (the language has no keyword for it).
      {"[ sparql:sameValue ( 1 1.0 ) ]", {TRUE}, ""},
      {"[ sparql:sameValue ( \"NaN\"^^xsd:double \"NaN\"^^xsd:float ) ]", {TRUE}, ""},
      {"[ sparql:sameValue ( 1e10 \"NaN\"^^xsd:double ) ]", {FALSE}, ""},
      {"[ sparql:sameValue ( :a :a ) ]", {TRUE}, ""},
      {"[ sparql:sameValue ( \"x\"^^<urn:dt> \"y\"^^<urn:dt> ) ]", {}, ""},
      // Any other name is the function of that keyword, in any letter case.
      {"[ sparql:strlen ( \"abc\" ) ]", {"\"3" + I}, "STRLEN(\"abc\")"},
      {"[ sparql:ucase ( \"ab\" ) ]", {"\"AB\""}, "UCASE(\"ab\")"},
      {"[ sparql:concat ( \"a\" \"b\" \"c\" ) ]", {"\"abc\""}, "CONCAT(\"a\", \"b\", \"c\")"},
      {"[ sparql:strstarts ( \"abc\" \"ab\" ) ]", {TRUE}, "STRSTARTS(\"abc\", \"ab\")"},
      {"[ sparql:substr ( \"abc\" 2 ) ]", {"\"bc\""}, "SUBSTR(\"abc\", 2)"},
      {"[ sparql:abs ( -2 ) ]", {"\"2" + I}, "ABS(-2)"},
      {"[ sparql:abs ( -2.0 ) ]", {"\"2.0" + D}, "ABS(-2.0)"},
      {"[ sparql:round ( 2.5 ) ]", {"\"3.0" + D}, "ROUND(2.5)"},
      {"[ sparql:ceil ( 1.2 ) ]", {"\"2.0" + D}, "CEIL(1.2)"},
      {"[ sparql:floor ( 1.8 ) ]", {"\"1.0" + D}, "FLOOR(1.8)"},
      {"[ sparql:if ( false 1 2 ) ]", {"\"2" + I}, "IF(false, 1, 2)"},
      {"[ sparql:regex ( \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\" \"^(a+)+$\" ) ]", {FALSE},
       "REGEX(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\", \"^(a+)+$\")"},
      {"[ sparql:sameTerm ( 1 1.0 ) ]", {FALSE}, "sameTerm(1, 1.0)"},
      {"[ sparql: ( 5 ) ]", {"\"5" + I}, "(5)"},
      // Answered directly; an absent argument is an unbound variable in the query.
      {"[ sparql:bound ( " + NOTHING + " ) ]", {FALSE}, "BOUND(?u)"},
      {"[ sparql:bound ( 1 ) ]", {TRUE}, ""},
      {"[ sparql:isIRI ( " + NOTHING + " ) ]", {}, "isIRI(?u)"},
      {"[ sparql:isIRI ( :x ) ]", {TRUE}, "isIRI(:x)"},
      {"[ sparql:isURI ( 1 ) ]", {FALSE}, "isURI(1)"},
      {"[ sparql:isBlank ( :x ) ]", {FALSE}, "isBLANK(:x)"},
      {"[ sparql:isLiteral ( 1 ) ]", {TRUE}, "isLITERAL(1)"},
      {"[ sparql:hasLang ( \"a\"@en-GB ) ]", {TRUE}, "hasLANG(\"a\"@en-GB)"},
      {"[ sparql:hasLang ( \"a\" ) ]", {FALSE}, "hasLANG(\"a\")"},
      {"[ sparql:hasLangdir ( \"a\"@en--rtl ) ]", {TRUE}, "hasLANGDIR(\"a\"@en--rtl)"},
      {"[ sparql:hasLangdir ( \"a\"@en ) ]", {FALSE}, "hasLANGDIR(\"a\"@en)"},
      {"[ sparql:coalesce ( " + NOTHING + " :b :c ) ]", {":b"}, "COALESCE(?u, :b, :c)"},
      {"[ sparql:strlen ( " + NOTHING + " ) ]", {}, "STRLEN(?u)"},
  };
  for (const CallCase& c : cases) {
    ExprRun run(":case :expr " + c.call + " .");
    Nodes direct = run.eval();
    EXPECT_EQ(direct, c.expected) << c.call;
    // Rows without a query are checked directly only. sameValue has no keyword, and BOUND accepts
    // a variable but not a constant such as 1.
    if (c.query.empty()) continue;
    // The empty group pattern has exactly one solution, and that solution binds nothing. This is
    // what makes ?u an absent argument, the counterpart of NOTHING in the direct call.
    auto rows = answer(*run.storage, "PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> SELECT (" +
                                         c.query + " AS ?r) {}");
    // ASSERT, since the first row is read next. A failure here ends the whole test and not just
    // this row.
    ASSERT_EQ(rows.size(), 1u) << c.query;
    std::string queried = rows[0];
    const std::string decimal = "\"^^<http://www.w3.org/2001/XMLSchema#decimal>";
    // Brings the query's spelling of a decimal in line with the direct one for the calls that add
    // a point. The suffix starts with the closing quote, so the difference in size is the position
    // of that quote: an answer of "3" becomes "3.0", while "3.5" already has a point and is left
    // alone. Decimals from other calls are compared as they are.
    if (decimal_point_call(c.call) && queried.ends_with(decimal)) {
      std::size_t quote = queried.size() - decimal.size();
      if (queried.substr(0, quote).find('.') == std::string::npos) queried.insert(quote, ".0");
    }
    std::string expected;
    // Evaluated a second time for the ids, because the strings in direct have been shortened by
    // show() and no longer match the full form used by the query answer.
    auto ids = run.eval_ids();
    ASSERT_TRUE(ids.has_value());
    // A call that yields nothing leaves the expected text empty, which stands for a solution where
    // ?r is unbound, as for 1 / 0.
    for (LocalTermId id : *ids) expected += "?r=" + rdf::to_ntriples(run.model->terms.to_rdf_term(id));
    EXPECT_EQ(queried, expected) << c.query;
  }
}

TEST(NodeExpressions, SparqlCallErrors) {
  // These fail the evaluation as a whole, unlike an error in a value, which just yields nothing. A
  // wrong number of arguments or an argument that is no list is reported as an invalid shapes
  // graph, and a name that is no function as a SPARQL error. The full message is compared, so
  // rewording one in the engine means changing its row here.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[ sparql:plus ( 1 2 3 ) ]", "invalid shapes graph: sparql:plus was given 3 arguments"},
      {"[ sparql:logical-not ( true false ) ]", "invalid shapes graph: sparql:logical-not was given 2 arguments"},
      {"[ sparql:strlen ( \"a\" \"b\" ) ]", "invalid shapes graph: sparql:strlen was given 2 arguments"},
      {"[ sparql:sameValue ( 1 ) ]", "invalid shapes graph: sparql:sameValue was given 1 arguments"},
      {"[ sparql: ( 1 2 ) ]", "invalid shapes graph: sparql: was given 2 arguments"},
      {"[ sparql:abs -42 ]", "invalid shapes graph: a sparql: call needs a list of arguments"},
      {"[ sparql:nosuch ( 1 ) ]", "SPARQL error: sparql:\"nosuch\" names no SPARQL function or operator"},
      // A function reached through an IRI (an extension function) is not callable.
      {"[ <http://www.w3.org/ns/sparql#xsd:integer> ( \"1\" ) ]",
       "SPARQL error: sparql:\"xsd:integer\" names no SPARQL function or operator"},
  };
  for (const auto& [call, message] : cases) {
    ExprRun run(":case :expr " + call + " .");
    EXPECT_EQ(run.eval(), Nodes{"error: " + message}) << call;
  }
}

// Arguments from the data go to the evaluator as bound variables, never as text: a blank
// node is an ordinary expression error for that value, and no text of a value can change the
// call.
TEST(NodeExpressions, DataValuesReachCallsAsTermsOnly) {
  // The :text value of :x is made of quotes, brackets and operators that would close a string and
  // extend the condition if it were pasted into a query. Its length of 17 counts each of those
  // characters once, with the Turtle escapes resolved, which shows that the value arrives
  // unchanged. The :bn rows do the same for a blank node, which has no spelling as a constant in a
  // query: str yields nothing for it, while isBlank and sameTerm answer true.
  const std::vector<std::pair<std::string, Nodes>> cases = {
      {"[ sparql:str ( [ shnex:pathValues :bn ] ) ]", {}},
      {"[ sparql:isBlank ( [ shnex:pathValues :bn ] ) ]", {"\"true\"^^xsd:boolean"}},
      {"[ sparql:sameTerm ( [ shnex:pathValues :bn ] [ shnex:pathValues :bn ] ) ]", {"\"true\"^^xsd:boolean"}},
      {"[ sparql: ( [ shnex:pathValues :bn ] ) ]", {"_"}},
      {"[ sparql:strstarts ( [ shnex:pathValues :text ] \"x\\\"\" ) ]", {"\"true\"^^xsd:boolean"}},
      {"[ sparql:strlen ( [ shnex:pathValues :text ] ) ]", {"\"17\"^^xsd:integer"}},
  };
  for (const auto& [call, expected] : cases) {
    ExprRun run(":case :expr " + call + " .");
    // The focus node follows from the path in the call: only :x has a :text value and only :f has
    // :bn. With the wrong one the path would be empty and the row would test an absent argument
    // instead.
    EXPECT_EQ(run.eval(call.find(":text") != std::string::npos ? "x" : "f"), expected) << call;
  }
  // The blank node comes back as the data's own node.
  ExprRun run(":case :expr [ sparql: ( [ shnex:pathValues :bn ] ) ] .");
  // The table shows every blank node as "_" and so cannot tell a copy from the original. Here ids
  // are compared: the objects of :f :bn are read straight from the data graph and must equal the
  // evaluated list. Both sides use the term table of one run, so equal ids mean the same node.
  std::vector<LocalTermId> data_blank;
  run.model->data_graph.objects(run.iri("f"), run.iri("bn"), data_blank);
  NodeExprContext context{run.model->data_graph, run.model->shapes_graph, run.model->vocab,
                          run.expr_terms, {}, run.shapes, run.nesting};
  auto expression = *run.model->shapes_graph.first_object(run.iri("case"), run.iri("expr"));
  EXPECT_EQ(*eval_node_expr(expression, run.iri("f"), context, run.model->terms, 0), data_blank);
}

// Results of a whole run: "focus value Component source" per result.
std::vector<std::string> validate(const std::string& shapes, const std::string& data = DATA) {
  // Builds the store like ExprRun but hands it to EngineRun, so targets, constraints and reporting
  // take part and not just the evaluation of one expression.
  auto storage = shacl_store(std::string(PREFIXES) + data, std::string(SHAPES) + shapes);
  auto run = EngineRun::create(*storage, shacl_graphs(*storage), std::uint64_t{1} << 30);
  // Setting up and running can each fail, and both are reported in the same form. A caller sees
  // one "error: " string in place of the results, never a mixture.
  if (!run) return {"error: " + run.error().to_string()};
  auto results = run->run();
  if (!results) return {"error: " + results.error().to_string()};
  const TermTable& terms = run->model().terms;
  std::vector<std::string> out;
  for (const EngineResult& r : *results) {
    std::string component = show(terms, r.source_constraint_component);
    // Component IRIs lie outside EX, so show() leaves them whole and the part after "#" is kept.
    // Without a "#", find gives npos, adding 1 wraps it to 0, and the full text stays.
    component = component.substr(component.find('#') + 1);
    out.push_back(show(terms, r.focus_node) + " " + (r.value ? show(terms, *r.value) : "-") + " " +
                  component + " " + (r.source_constraint ? show(terms, *r.source_constraint) : "-"));
  }
  return out;
}

TEST(NodeExpressionConstraints, ExpressionNodeByExpressionAndUniqueValues) {
  // An expression constraint wants the single value true: ( false true ) is reported even though
  // it contains true. In a property shape sh:this is the value node, so of the :p values 1 and 2
  // only 2 fails "less than 2", with :f still as focus. nodeByExpression gives one result per
  // failing shape: :HasQ and :HasR both fail, and :x, which is no shape, adds none. The last
  // column is the constraint's own node, so a list or bracketed expression appears there as "_".
  const std::vector<std::pair<std::string, Nodes>> cases = {
      {":S sh:targetNode :f ; sh:expression true .", {}},
      {":S sh:targetNode :f ; sh:expression false .",
       {":f :f ExpressionConstraintComponent \"false\"^^xsd:boolean"}},
      {":S sh:targetNode :f ; sh:expression ( false true ) .",
       {":f :f ExpressionConstraintComponent _"}},
      {":S sh:targetNode :f ; sh:expression [ shnex:exists [ shnex:pathValues :none ] ] .",
       {":f :f ExpressionConstraintComponent _"}},
      {":S sh:targetNode :f ; sh:property [ sh:path :p ; sh:expression "
       "[ sparql:less-than ( sh:this 2 ) ] ] .",
       {":f \"2\"^^xsd:integer ExpressionConstraintComponent _"}},
      {":S sh:targetNode :f ; sh:nodeByExpression ( :HasQ :HasR :x ) . "
       ":HasQ sh:property [ sh:path :zz ; sh:minCount 1 ] . :HasR sh:class :Nothing .",
       {":f :f NodeByExpressionConstraintComponent _", ":f :f NodeByExpressionConstraintComponent _"}},
      {":S sh:targetNode :f ; sh:nodeByExpression :HasP .", {}},
      {":S sh:targetNode :a ; sh:nodeByExpression :HasP .", {":a :a NodeByExpressionConstraintComponent :HasP"}},
      {":S sh:targetNode :x1 , :x2 , :x3 , :x4 ; sh:uniqueValuesFor ( :first :last ) .",
       {":x1 - UniqueValuesForConstraintComponent -", ":x2 - UniqueValuesForConstraintComponent -"}},
      {":S sh:targetNode :x1 , :x3 ; sh:uniqueValuesFor :first .",
       {":x1 - UniqueValuesForConstraintComponent -", ":x3 - UniqueValuesForConstraintComponent -"}},
      {":S sh:targetNode :x1 , :x2 ; sh:uniqueValuesFor ( [ sh:inversePath :first ] ) .", {}},
  };
  // For ( :first :last ), :x1 and :x2 share A and B and are both reported, :x3 differs in :last,
  // and :x4, which has no :last, is not reported. With :first alone, :x1 and :x3 clash on A. Along
  // the inverse path neither target has a value, and two empty keys do not count as equal.
  const std::string data = std::string(DATA) +
                           ":x1 :first \"A\" ; :last \"B\" . :x2 :first \"A\" ; :last \"B\" . "
                           ":x3 :first \"A\" ; :last \"C\" . :x4 :first \"A\" .";
  for (const auto& [shapes, expected] : cases) {
    EXPECT_EQ(validate(shapes, data), expected) << shapes;
  }
}

// A shape whose expression checks conformance to the same shape: each round starts a fresh
// nesting path, so only the depth carried into the check ends it.
TEST(NodeExpressionConstraints, RecursionThroughConformanceIsBounded) {
  // The limit of 48 is part of the text, so changing it in the engine means changing it here as
  // well.
  const std::string message =
      "error: unsupported: recursion limit exceeded: node expressions check shape conformance "
      "more than 48 deep; a shape's node expression reaches the same shape again through a "
      "conformance form";
  // Three ways back to :S: straight from its own expression, by way of :T whose sh:node names :S,
  // and from the expression that computes the shapes for nodeByExpression.
  for (const char* shapes :
       {":S sh:targetNode :f ; sh:expression [ shnex:conformsToShape ( sh:this :S ) ] .",
        ":S sh:targetNode :f ; sh:expression [ shnex:matchAll :T ] . :T sh:node :S .",
        ":S sh:targetNode :f ; sh:nodeByExpression [ shnex:filterShape :S ; shnex:nodes ( :f ) ] ."}) {
    auto got = validate(shapes);
    // The error must stand alone, with no results gathered before the limit was reached. ASSERT
    // guards the access to the first element below.
    ASSERT_EQ(got.size(), 1u) << shapes;
    // Only the start is compared for each variant; the check after the loop pins the full wording
    // once, for the direct case.
    EXPECT_TRUE(got[0].starts_with("error: unsupported: recursion limit exceeded: ")) << got[0];
  }
  EXPECT_EQ(validate(":S sh:targetNode :f ; sh:expression [ shnex:conformsToShape ( sh:this :S ) ] ."),
            std::vector<std::string>{message});
}

}  // namespace
}  // namespace quarn::shacl::adapted
