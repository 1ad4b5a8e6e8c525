// SHACL-SPARQL in the adapted engine, as tables: how sh:sparql constraints, SPARQL-based
// constraint components and SPARQL-based targets compile (query choice, prefixes, $PATH,
// which components apply) and how their solutions become results (value, path, severity,
// messages, once per focus node or per value node), and the errors that end a run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shacl/adapted/engine_run.h"
#include "shacl_fixture.h"

namespace quarn::shacl::adapted {
namespace {

using engine::testing::shacl_graphs;
using engine::testing::shacl_store;

// Every query of these shapes may write ":" for http://ex.org/.
constexpr std::string_view DECLARE = "[] sh:declare [ sh:prefix \"\" ; sh:namespace \"http://ex.org/\" ] .\n";
// Node :a has two values of :p and :b has none, though both are of class :C. The tables rely on
// this: a query over the values gives two solutions for :a and none for :b, so a result per
// solution, per value node and per focus node can be told apart.
constexpr std::string_view DATA = ":a a :C ; :p 1 , 2 . :b a :C .";

// Cuts a term down to what the expected lines need. Datatype and language are dropped, so the
// literals "1" and 1 print alike, and a test that depends on the difference cannot use this form.
std::string short_form(const EngineModel& model, std::optional<LocalTermId> id) {
  if (!id) return "-";
  rdf::Term term = model.terms.to_rdf_term(*id);
  // The label of a blank node is one the model gave it, so every blank node prints as the same "_"
  // and the tables do not depend on labels.
  if (term.is_blank_node()) return "_";
  std::string text = term.value();
  // Only IRIs are shortened; a literal that holds "/" or "#" keeps its whole text.
  if (term.is_iri()) {
    text = text.substr(text.find_last_of("#/") + 1);
    // 19 is the length of "ConstraintComponent": the 25 characters of SPARQLConstraintComponent
    // leave "SPARQL". The test's own components, such as :Below, lack this ending and keep their
    // full name.
    if (text.ends_with("ConstraintComponent")) text.resize(text.size() - 19);
  }
  return text;
}

// "focus value component path=… severity=…", then " message=…" per message; or
// "error: " and the error's text.
std::vector<std::string> validate(std::string_view data, std::string_view shapes) {
  // The prefix declaration goes in front of every case's shapes, so a case need not declare ":"
  // for its queries.
  auto storage = shacl_store(data, std::string(DECLARE) + std::string(shapes));
  auto run = EngineRun::create(*storage, shacl_graphs(*storage), default_model_memory_limit());
  // A run can fail while it is created or while it runs. Both give a single "error: " line, so a
  // case fixes the text of the error but not the stage it came from.
  if (!run) return {"error: " + run.error().to_string()};
  auto results = run->run();
  if (!results) return {"error: " + results.error().to_string()};
  // The ids in the results mean something only in this run's model, so they are turned into text
  // here, before the run goes out of scope.
  const EngineModel& m = run->model();
  std::vector<std::string> out;
  // The lines keep the engine's order and are not sorted. The cases compare them as lists, so a
  // change in the order of results fails a case even if the results are the same.
  for (const EngineResult& r : *results) {
    std::string line = short_form(m, r.focus_node) + " " + short_form(m, r.value) + " " +
                       short_form(m, r.source_constraint_component) +
                       " path=" + short_form(m, r.result_path) +
                       " severity=" + short_form(m, r.result_severity);
    for (LocalTermId message : r.result_messages) line += " message=" + short_form(m, message);
    out.push_back(line);
  }
  return out;
}

struct Case {
  const char* name;
  // This pointer owns nothing. Some cases take it from c_str() of a string joined in place, which
  // lives only until the end of the full run_cases statement. Moving such cases into a named
  // vector first would leave the pointer dangling; keep the table inside the call or give the
  // strings names.
  const char* shapes;
  // An empty list means that the run succeeds and reports nothing; a failed run would give one
  // "error: " line and so not match it.
  std::vector<std::string> expected;
};

// An expected line ending in "..." matches any line that starts with what comes before.
void run_cases(const std::vector<Case>& cases, std::string_view data = DATA) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = validate(data, c.shapes);
    // The prefix match applies only when one line is expected and one came. In any other case the
    // exact comparison below runs, where "..." is plain text, so a wrong number of lines fails and
    // both lists are printed.
    if (c.expected.size() == 1 && c.expected[0].ends_with("...") && got.size() == 1) {
      std::string_view start(c.expected[0]);
      // Only the three dots go. The ": " before them stays part of the match, so "column 1: ..."
      // does not accept an error at column 10.
      start.remove_suffix(3);
      EXPECT_TRUE(got[0].starts_with(start)) << got[0];
      continue;
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The filters are chosen against the data. isLiteral drops the triple that gives :a its class,
// which would otherwise be a third result. ?x > 1 leaves only the value 2, hence one result. "ASK
// { $this :p 2 }" is true for :a and false for :b, so the same text reports :b under sh:ask and :a
// under sh:select.
TEST(AdaptedSparql, ConstraintSolutionsBecomeResults) {
  // "SELECT $this WHERE {}" has exactly one solution whatever the data, so cases about severity,
  // messages or deactivation use it as a constraint that is sure to report once. In the import
  // case :P1 declares a prefix without a namespace, which must not stop the search from reaching
  // "q" in :P2.
  run_cases({
      {"one result per solution, ?value and ?path taken from it",
       ":S sh:targetNode :a ; sh:sparql [ sh:select "
       "\"SELECT $this ?value ?path WHERE { $this ?path ?value FILTER (isLiteral(?value)) }\" ] .",
       {"a 1 SPARQL path=p severity=Violation", "a 2 SPARQL path=p severity=Violation"}},
      {"without ?value the focus node is the value; the path is the shape's; $PATH is the path",
       ":S sh:targetNode :a ; sh:path :p ; sh:sparql [ sh:select "
       "\"SELECT $this WHERE { $this $PATH ?x FILTER (?x > 1) }\" ] .",
       {"a a SPARQL path=p severity=Violation"}},
      {"$PATH twice in a property shape's query",
       ":S sh:targetNode :a ; sh:path :p ; sh:sparql [ sh:select "
       "\"SELECT $this WHERE { $this $PATH 1 . $this $PATH 2 }\" ] .",
       {"a a SPARQL path=p severity=Violation"}},
      {"in a node shape $PATH is an ordinary variable",
       ":S sh:targetNode :a ; sh:sparql [ sh:select "
       "\"SELECT $this WHERE { $this $PATH 1 . $this $PATH 2 }\" ] .",
       {"a a SPARQL path=- severity=Violation"}},
      {"the constraint's own severity and messages replace the shape's",
       ":S sh:targetNode :a ; sh:message \"shape\" ; sh:sparql [ sh:severity sh:Warning ; "
       "sh:message \"own\" ; sh:select \"SELECT $this WHERE {}\" ] .",
       {"a a SPARQL path=- severity=Warning message=own"}},
      {"without messages of its own the shape's are used",
       ":S sh:targetNode :a ; sh:message \"shape\" ; sh:sparql [ sh:select \"SELECT $this WHERE {}\" ] .",
       {"a a SPARQL path=- severity=Violation message=shape"}},
      {"sh:ask: a focus node fails when the query answers false",
       ":S sh:targetNode :a , :b ; sh:sparql [ sh:ask \"ASK { $this :p 2 }\" ] .",
       {"b b SPARQL path=- severity=Violation"}},
      {"an ASK text under sh:select counts its true as one violation",
       ":S sh:targetNode :a , :b ; sh:sparql [ sh:select \"ASK { $this :p 2 }\" ] .",
       {"a a SPARQL path=- severity=Violation"}},
      {"sh:select wins over sh:ask on one node",
       ":S sh:targetNode :a ; sh:sparql [ sh:select \"SELECT $this WHERE {}\" ; sh:ask \"ASK {}\" ] .",
       {"a a SPARQL path=- severity=Violation"}},
      {"a deactivated constraint reports nothing",
       ":S sh:targetNode :a ; sh:sparql [ sh:deactivated true ; sh:select \"SELECT $this WHERE {}\" ] .",
       {}},
      {"$currentShape and $shapesGraph read the shapes graph",
       ":S :flag 7 ; sh:targetNode :a ; sh:sparql [ sh:select "
       "\"SELECT $this WHERE { GRAPH $shapesGraph { $currentShape :flag 7 } }\" ] .",
       {"a a SPARQL path=- severity=Violation"}},
      {"a query without sh:prefixes reaches the prefixes over owl:imports, cycles walked once",
       ":S sh:targetNode :a ; sh:sparql [ sh:prefixes :P1 ; sh:select \"SELECT $this WHERE { $this q:p 2 }\" ] . "
       ":P1 <http://www.w3.org/2002/07/owl#imports> :P2 ; sh:declare [ sh:prefix \"half\" ] . "
       ":P2 <http://www.w3.org/2002/07/owl#imports> :P1 ; sh:declare [ sh:prefix \"q\" ; sh:namespace \"http://ex.org/\" ] .",
       {"a a SPARQL path=- severity=Violation"}},
  });
}

// A component's parameters are bound by their local names; SELECT validators run once per
// focus node and report one result per solution, ASK validators once per value node.
TEST(AdaptedSparql, ComponentsRunTheirValidators) {
  // With :limit 3 both values of :a, 1 and 2, are below the limit, so one run of the query gives
  // two results, each with the validator's message.
  const std::string below =
      ":Below sh:parameter [ sh:path :limit ] ; sh:propertyValidator [ sh:message \"low\" ; "
      "sh:select \"SELECT $this ?value WHERE { $this $PATH ?value FILTER (?value < $limit) }\" ] .\n";
  // The query has a solution only where the path has no value, which holds for :b. Run once per
  // value node, it would not run for :b at all and the case would report nothing.
  const std::string required =
      ":Required sh:parameter [ sh:path <http://ex.org/x#required> ] ; sh:propertyValidator [ "
      "sh:select \"SELECT $this WHERE { FILTER NOT EXISTS { $this $PATH ?v } }\" ] .\n";
  // The two validators answer in opposite ways: the SELECT reports once and "ASK {}" is true, so
  // reports nothing. The one expected line, with path=-, therefore shows that the node shape took
  // the first and the property shape the second; a wrong choice adds or loses a line.
  const std::string both =
      ":Both sh:parameter [ sh:path :both ] ; "
      "sh:nodeValidator [ sh:select \"SELECT $this WHERE {}\" ] ; sh:validator [ sh:ask \"ASK {}\" ] .\n";
  // With :not 2 the value 1 answers true and passes, while 2 answers false and is the one
  // reported.
  const std::string ask =
      ":Not sh:parameter [ sh:path :not ] ; sh:validator [ sh:ask \"ASK { FILTER ($value != $not) }\" ] .\n";
  // For :big 2 only the value 2 passes ?value >= $big, and :b has no value, so one line is left
  // even when the class :C targets both nodes. The cases of :Two and :Opt differ in sh:optional:
  // each shape gives only :one, which rules out the first component but lets the second run with
  // $two unbound.
  run_cases({
      {"a SELECT validator reports every solution with its ?value",
       (below + ":S sh:targetNode :a ; sh:property [ sh:path :p ; :limit 3 ] .").c_str(),
       {"a 1 Below path=p severity=Violation message=low", "a 2 Below path=p severity=Violation message=low"}},
      {"a SELECT validator runs for a focus node without values",
       (required + ":S sh:targetNode :a , :b ; sh:property [ sh:path :p ; <http://ex.org/x#required> true ] .").c_str(),
       {"b b Required path=p severity=Violation"}},
      {"a node validator leaves ?value free",
       ":Big sh:parameter [ sh:path :big ] ; sh:nodeValidator [ sh:select "
       "\"SELECT $this ?value WHERE { $this :p ?value FILTER (?value >= $big) }\" ] . "
       ":S sh:targetNode :a ; :big 2 .",
       {"a 2 Big path=- severity=Violation"}},
      {"a class known as a shape only by a component's parameter targets its instances",
       ":Big sh:parameter [ sh:path :big ] ; sh:nodeValidator [ sh:select "
       "\"SELECT $this ?value WHERE { $this :p ?value FILTER (?value >= $big) }\" ] . "
       ":C a rdfs:Class ; :big 2 .",
       {"a 2 Big path=- severity=Violation"}},
      {"a validator sees $currentShape in $shapesGraph",
       ":Flag sh:parameter [ sh:path :flag ] ; sh:nodeValidator [ sh:select "
       "\"SELECT $this WHERE { GRAPH $shapesGraph { $currentShape :flag $flag } }\" ] . "
       ":S sh:targetNode :a ; :flag 9 .",
       {"a a Flag path=- severity=Violation"}},
      {"an ASK validator answering false reports that value node",
       (ask + ":S sh:targetNode :a ; sh:property [ sh:path :p ; :not 2 ] .").c_str(),
       {"a 2 Not path=p severity=Violation"}},
      {"node shapes take sh:nodeValidator, property shapes sh:validator",
       (both + ":S sh:targetNode :a ; :both 1 ; sh:property [ sh:path :p ; :both 1 ] .").c_str(),
       {"a a Both path=- severity=Violation"}},
      {"a required parameter without a value: the component does not apply",
       ":Two sh:parameter [ sh:path :one ] , [ sh:path :two ] ; sh:nodeValidator [ sh:select \"SELECT $this WHERE {}\" ] . "
       ":S sh:targetNode :a ; :one 1 .",
       {}},
      {"only optional parameters bound: the component applies",
       ":Opt sh:parameter [ sh:path :one ; sh:optional true ] , [ sh:path :two ; sh:optional true ] ; "
       "sh:nodeValidator [ sh:select \"SELECT $this WHERE { FILTER (!BOUND($two)) }\" ] . "
       ":S sh:targetNode :a ; :one 1 .",
       {"a a Opt path=- severity=Violation"}},
      {"parameters without sh:path: the component never applies",
       ":None sh:parameter [ sh:name \"x\" ] ; sh:nodeValidator [ sh:select \"SELECT $this WHERE {}\" ] . "
       ":S sh:targetNode :a .",
       {}},
  });
}

// No node of the data is a :D, so sh:class :D fails once for each focus node and the results list
// exactly the nodes that the target gave.
TEST(AdaptedSparql, SparqlTargetsGiveFocusNodes) {
  // The first query has two solutions, ?x being 1 and 2, both with :a as ?this, yet :a is expected
  // once. In the second, ?z comes first in the SELECT but ?a has the lower name; taking ?z would
  // make the values 1 and 2 the focus nodes.
  run_cases({
      {"?this of every solution",
       ":S sh:target [ sh:select \"SELECT ?this WHERE { ?this :p ?x }\" ] ; sh:class :D .",
       {"a a Class path=- severity=Violation"}},
      {"without ?this the variable with the lowest name, every run the same",
       ":S sh:target [ sh:select \"SELECT ?z ?a WHERE { ?a :p ?z }\" ] ; sh:class :D .",
       {"a a Class path=- severity=Violation"}},
      {"an sh:targetNode with sh:select is a SPARQL-based target",
       ":S sh:targetNode [ sh:select \"SELECT ?this WHERE { ?this a :C }\" ] ; sh:class :D .",
       {"a a Class path=- severity=Violation", "b b Class path=- severity=Violation"}},
      {"a computed node the model does not hold is skipped",
       ":S sh:target [ sh:select \"SELECT ?this WHERE { BIND (:nowhere AS ?this) }\" ] ; sh:class :D .",
       {}},
  });
}

// An error replaces the whole report, so each failing case expects one line. The last case is the
// counterpart of the one before it: ?failure is bound in both, but only the value true ends the
// run.
TEST(AdaptedSparql, ErrorsEndTheRun) {
  run_cases({
      {"a validator without a query",
       ":V sh:parameter [ sh:path :v ] ; sh:validator [ sh:message \"m\" ] . :S sh:targetNode :a ; :v 1 .",
       {"error: ill-formed shapes graph: invalid shapes graph: sh:sparql needs either sh:select or sh:ask"}},
      {"an sh:select written as an IRI is parsed as text",
       ":S sh:targetNode :a ; sh:sparql [ sh:select :query ] .",
       {"error: ill-formed shapes graph: SPARQL error: line 2 column 1: ..."}},
      {"a target query that does not parse fails rather than target nothing",
       ":S sh:target [ sh:select \"SELECT ?this WHERE {\" ] ; sh:class :D .",
       {"error: ill-formed shapes graph: SPARQL error: line 2 column 21: ..."}},
      {"an update is no query", ":S sh:targetNode :a ; sh:sparql [ sh:select \"CLEAR ALL\" ] .",
       {"error: ill-formed shapes graph: SPARQL error: line 2 column 1: ..."}},
      {"a solution binding ?failure to true",
       ":S sh:targetNode :a ; sh:sparql [ sh:select \"SELECT $this ?failure WHERE { BIND (true AS ?failure) }\" ] .",
       {"error: unsupported: SPARQL error: the query reported a failure (a solution binds ?failure to true)"}},
      {"?failure bound to false is an ordinary result",
       ":S sh:targetNode :a ; sh:sparql [ sh:select \"SELECT $this ?failure WHERE { BIND (false AS ?failure) }\" ] .",
       {"a a SPARQL path=- severity=Violation"}},
  });
}

}  // namespace
}  // namespace quarn::shacl::adapted
