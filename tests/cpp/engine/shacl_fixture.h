#pragma once
// Native SHACL runs over small stores: data in the default graph, shapes in the named graph
// <urn:shapes>, both written as Turtle with the prefixes ":" (http://ex.org/), sh:, rdf:,
// rdfs: and xsd:. Results are shown as short strings so that tables can list them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shacl/native/compile_shapes.h"
#include "shacl/native/validate_shapes.h"
#include "store/storage.h"

namespace quarn::engine::testing {

// A memory store holding `data` in the default graph and `shapes` in <urn:shapes>.
std::unique_ptr<store::Storage> shacl_store(std::string_view data, std::string_view shapes);

// The validation graphs of such a store.
shacl::ValidationGraphs shacl_graphs(const store::Storage& storage);

// "focus value Component" per result (value "-" when absent; IRIs by local name, literals in
// N-Triples form, blank nodes as "_"), in report order; or "error: " and the error's text.
// Severity and path are added as " severity=<local>" and " path=<local>" when `details` is set.
std::vector<std::string> shacl_results(const store::Storage& storage, bool details = false,
                                       std::uint64_t budget = shacl::native::DEFAULT_WORK_BUDGET);

// The same for a store built from the two texts.
std::vector<std::string> validate_texts(std::string_view data, std::string_view shapes,
                                        bool details = false);

// A term's short form as above.
std::string short_form(const store::Storage& storage, core::TermId id);

}  // namespace quarn::engine::testing
