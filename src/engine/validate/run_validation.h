#pragma once
// The body of Store.validate: loads the shapes file into a transient named graph inside a
// commit scope, runs the chosen engine with the store's default graph as data graph, and
// aborts the scope whatever happened, so that nothing of the shapes remains in the store, not
// even the terms it interned (the abort forgets them): each validation finds the dictionary as
// the one before left it, names its graph alike and costs the same.
// The caller holds the store's write lock for the whole run. A small shapes file is parsed on the
// calling thread, and each engine starts threads only for work that pays for them.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "engine/error/request_error.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "shacl/common/shacl_error.h"
#include "store/storage.h"
#include "util/cancel_flag.h"

namespace quarn::engine {

struct ValidationOutcome {
  bool conforms;
  std::uint64_t violations;  // results of every severity
};

// Where the time of a run went (seconds of wall time), for benchmarks.
struct ValidationPhases {
  double load_shapes = 0;  // the transient graph created and the shapes file stored in it
  double model_copy = 0;  // the adapted engine's copy of both graphs into its model
  double compile = 0;
  double validate = 0;
};

// A failure of the run: a RequestError (the shapes file, the store), or the engine's error.
using ValidationFailure = std::variant<RequestError, shacl::ShaclError>;

// `engine` is "native", or "adapted" (also named "vendored"); any other name is a broken caller.
// `input` is the file `path`, read with the file's own IRI as base unless it declares one.
// Once `cancel` is set the run stops (storing the shapes: RequestError::interrupted(); in the
// engine: ShaclError::interrupted()) and the scope is aborted as on any failure. An exception
// (a failed allocation) leaves the run's commit scope open: the caller aborts it (the store's
// handle does, engine::Database).
std::expected<ValidationOutcome, ValidationFailure> run_validation(store::Storage& storage,
                                                                   io::RdfInput input,
                                                                   io::RdfFormat format,
                                                                   const std::string& path,
                                                                   std::string_view engine,
                                                                   ValidationPhases* phases = nullptr,
                                                                   util::CancelFlag* cancel = nullptr);

// The first of "urn:quarn:transient", "urn:quarn:transient:1", "urn:quarn:transient:2", ...
// that the dictionary does not know as a term.
std::expected<std::string, RequestError> transient_graph_iri(const store::Storage& storage);

}  // namespace quarn::engine
