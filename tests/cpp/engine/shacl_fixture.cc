/*
 * Builds a small store from Turtle text, compiles and validates its shapes with the native SHACL
 * engine, and renders each outcome as a short string. The shapes text is wrapped in a graph named
 * urn:shapes, and the validation graphs are later found by looking up that same IRI, so the two
 * spellings must agree. A failure to compile or validate comes back as a single "error: " string,
 * so tables can list failures like ordinary results.
 */
#include "shacl_fixture.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "rdf/ntriples.h"

namespace quarn::engine::testing {

namespace {

constexpr std::string_view SHACL_PREFIXES =
    "@prefix sh: <http://www.w3.org/ns/shacl#> . "
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> . "
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n";

// "Class" for sh:ClassConstraintComponent.
std::string component_name(const store::Storage& storage, core::TermId id) {
  std::string name = short_form(storage, id);
  std::string_view suffix = "ConstraintComponent";
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

std::string describe(const store::Storage& storage, const shacl::native::ValidationResult& r,
                     bool details) {
  std::string out = short_form(storage, r.focus_node) + " " +
                    (r.value ? short_form(storage, *r.value) : std::string("-")) + " " +
                    component_name(storage, r.source_constraint_component);
  if (details) {
    out += " severity=" + short_form(storage, r.result_severity);
    if (r.result_path) out += " path=" + short_form(storage, *r.result_path);
    // Details are rendered with the flag off, so nesting stops after one level: a detail shows
    // neither its own severity nor its own details.
    for (const auto& d : r.details) out += " [" + describe(storage, d, false) + "]";
    for (core::TermId m : r.result_messages) out += " message=" + short_form(storage, m);
  }
  return out;
}

}  // namespace

std::unique_ptr<store::Storage> shacl_store(std::string_view data, std::string_view shapes) {
  // The line breaks before GRAPH and before the closing brace keep a trailing comment in either
  // text from swallowing them.
  return load_trig(std::string(SHACL_PREFIXES) + std::string(data) + "\nGRAPH <urn:shapes> {\n" +
                   std::string(shapes) + "\n}\n");
}

shacl::ValidationGraphs shacl_graphs(const store::Storage& storage) {
  // A failed lookup and an absent term both take the fallback below.
  auto id = storage.lookup(rdf::Term::iri("urn:shapes"));
  // A store without shapes still needs a graph id: one that names no graph.
  core::TermId graph = id && *id ? **id : core::TermId::from_parts(core::TermKind::Iri, 0x0FFFFFFF);
  return {store::GraphSelector::default_graph(), store::GraphSelector::named(graph)};
}

std::string short_form(const store::Storage& storage, core::TermId id) {
  auto term = storage.decode(id);
  if (!term || !*term) return id.debug();
  if ((*term)->is_blank_node()) return "_";
  if ((*term)->is_iri()) {
    const std::string& iri = (*term)->value();
    // With neither # nor / in it, urn:shapes is shown whole.
    auto cut = iri.find_last_of("#/");
    return cut == std::string::npos ? iri : iri.substr(cut + 1);
  }
  return rdf::to_ntriples(**term);
}

std::vector<std::string> shacl_results(const store::Storage& storage, bool details,
                                       std::uint64_t budget) {
  auto compiled = shacl::native::compile_shapes(storage, shacl_graphs(storage));
  if (!compiled) return {"error: " + compiled.error().to_string()};
  auto report = shacl::native::validate_shapes(*compiled, storage, budget);
  if (!report) return {"error: " + report.error().to_string()};
  std::vector<std::string> out;
  for (const auto& r : report->results) out.push_back(describe(storage, r, details));
  bool conforms = true;
  for (const auto& r : report->results) {
    std::string severity = short_form(storage, r.result_severity);
    // Debug and Trace results are listed but do not break conformance; one result of any other
    // severity does. The flag of the report must agree with this.
    if (severity != "Debug" && severity != "Trace") conforms = false;
  }
  EXPECT_EQ(report->conforms, conforms);
  return out;
}

std::vector<std::string> validate_texts(std::string_view data, std::string_view shapes,
                                        bool details) {
  // The temporary store lives until the call returns, and the returned strings own their text.
  return shacl_results(*shacl_store(data, shapes), details);
}

}  // namespace quarn::engine::testing
