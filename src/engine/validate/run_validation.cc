/*
 * Carries one SHACL validation from an RDF input to a conforms flag and a result count.
 * run_validation picks a free graph name, opens the commit scope and leaves the work to
 * run_in_scope, which creates the graph, loads the shapes into it and branches on the engine name.
 * run_native and run_adapted take the same pair of graph selectors, and each turns its engine's
 * result into a ValidationOutcome. Timings go into one ValidationPhases passed by reference
 * through the calls, and failures travel back as a ValidationFailure that wraps either a request
 * error or an engine error.
 */
#include "engine/validate/run_validation.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/load/load_file.h"
#include "io/file_iri.h"
#include "io/producer.h"
#include "shacl/adapted/engine_run.h"
#include "shacl/native/compile_shapes.h"
#include "shacl/native/validate_shapes.h"
#include "util/error.h"

namespace quarn::engine {
namespace {

using Outcome = std::expected<ValidationOutcome, ValidationFailure>;

// Serves the request side of the variant; the engine runners wrap their own errors where they
// occur.
Outcome fail(RequestError error) { return std::unexpected(ValidationFailure(std::move(error))); }

using Clock = std::chrono::steady_clock;

// A shapes file smaller than this is parsed on the calling thread, by one parser: a thread
// would cost more than the parse.
constexpr std::uintmax_t SHAPES_ON_CALLER_BYTES = std::uintmax_t{1} << 18;

// Whether the shapes file at `path` is small enough to parse on the calling thread.
bool small_file(const std::string& path) {
  // The error_code overload reports a failure instead of throwing. A file whose size cannot be
  // read counts as not small, so it takes the threaded path. The limit itself is excluded: 262143
  // bytes is small, 262144 is not.
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return !error && size < SHAPES_ON_CALLER_BYTES;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Outcome run_native(const store::Storage& storage, const shacl::ValidationGraphs& graphs,
                   ValidationPhases& phases, util::CancelFlag* cancel) {
  auto start = Clock::now();
  auto compiled = shacl::native::compile_shapes(storage, graphs);
  // Taken before the error check, so a failed compilation still leaves its time in the phases. The
  // validate time below follows the same order.
  phases.compile = seconds_since(start);
  if (!compiled) return std::unexpected(ValidationFailure(std::move(compiled.error())));
  start = Clock::now();
  // Compilation is not given the cancel flag, so within this engine a cancel can take effect only
  // from this call on.
  auto report =
      shacl::native::validate_shapes(*compiled, storage, shacl::native::DEFAULT_WORK_BUDGET, cancel);
  phases.validate = seconds_since(start);
  if (!report) return std::unexpected(ValidationFailure(std::move(report.error())));
  return ValidationOutcome{report->conforms, report->result_count};
}

// The adapted engine judges conformance by severity: results of sh:Violation, sh:Warning or
// sh:Info break it; sh:Debug, sh:Trace and any other IRI do not.
Outcome run_adapted(const store::Storage& storage, const shacl::ValidationGraphs& graphs,
                    ValidationPhases& phases, util::CancelFlag* cancel) {
  shacl::adapted::EngineRunPhases run_phases;
  auto run = shacl::adapted::EngineRun::create(
      storage, graphs, shacl::adapted::default_model_memory_limit(), &run_phases, cancel);
  // create() both copies the graphs and compiles, so it reports two times through run_phases. They
  // are passed on before the error check and so survive a failed creation.
  phases.model_copy = run_phases.copy;
  phases.compile = run_phases.compile;
  if (!run) return std::unexpected(ValidationFailure(std::move(run.error())));
  auto start = Clock::now();
  auto results = run->run();
  phases.validate = seconds_since(start);
  if (!results) return std::unexpected(ValidationFailure(std::move(results.error())));
  const auto& vocab = run->model().vocab;
  // Conformance and the count are separate answers. Two sh:Debug results and one sh:Warning give a
  // count_if of 1, so conforms is false and the count is 3; the two sh:Debug results alone give
  // conforms true with a count of 2.
  bool conforms = results->count_if([&](shacl::adapted::LocalTermId severity) {
                    return shacl::adapted::breaks_conformance(vocab, severity);
                  }) == 0;
  return ValidationOutcome{conforms, results->size()};
}

// Everything between opening and aborting the scope.
Outcome run_in_scope(store::Storage& storage, io::RdfInput input, io::RdfFormat format,
                     const std::string& path, const std::string& transient,
                     std::string_view engine, ValidationPhases& phases,
                     util::CancelFlag* cancel) {
  auto start = Clock::now();
  rdf::Term graph = rdf::Term::iri(transient);
  auto interned = storage.intern(graph);
  if (!interned) return fail(RequestError::storage(std::move(interned.error())));
  auto created = storage.create_graph(*interned);
  if (!created) return fail(RequestError::storage(std::move(created.error())));

  // Sharing the input lets the lambda below be copied without copying the input, and lets its
  // const call operator move the input out. The input is consumed by the first call, so the
  // producer is good for one run.
  auto held = std::make_shared<io::RdfInput>(std::move(input));
  const bool small = small_file(path);
  // The one size test steers both sides: the parser and the loader each get !small, so they agree
  // on whether threads are used.
  auto loaded = load_from_producer(
      storage,
      [format, held, base = io::file_iri(path), small](io::ProducerChannel::Sender sender) {
        io::validate_producer(std::move(sender), format, std::move(*held), base, !small);
      },
      graph, path, cancel, !small);
  if (!loaded) return fail(std::move(loaded.error()));

  phases.load_shapes = seconds_since(start);
  auto id = storage.lookup(graph);
  if (!id) return fail(RequestError::storage(std::move(id.error())));
  if (!*id) return fail(RequestError::io("the graph did not intern"));
  // The data graph comes first and the shapes graph second.
  shacl::ValidationGraphs graphs{store::GraphSelector::default_graph(),
                                 store::GraphSelector::named(**id)};
  if (engine == "native") return run_native(storage, graphs, phases, cancel);
  if (engine == "adapted" || engine == "vendored") {
    return run_adapted(storage, graphs, phases, cancel);
  }
  util::invariant_failure("unknown SHACL engine");
}

}  // namespace

std::expected<std::string, RequestError> transient_graph_iri(const store::Storage& storage) {
  std::string candidate = "urn:quarn:transient";
  // The counter is raised before it is appended, so the first suffix is 1. If the plain name and
  // the one ending in :1 are known, the third lookup finds :2 free and returns it. A name known
  // merely as a term, with no graph behind it, is passed over too.
  for (std::uint32_t counter = 0;;) {
    auto known = storage.lookup(rdf::Term::iri(candidate));
    if (!known) return std::unexpected(RequestError::storage(std::move(known.error())));
    if (!*known) return candidate;
    candidate = "urn:quarn:transient:" + std::to_string(++counter);
  }
}

std::expected<ValidationOutcome, ValidationFailure> run_validation(store::Storage& storage,
                                                                   io::RdfInput input,
                                                                   io::RdfFormat format,
                                                                   const std::string& path,
                                                                   std::string_view engine,
                                                                   ValidationPhases* phases,
                                                                   util::CancelFlag* cancel) {
  // Both this lookup and begin_scope can return early without an abort, since no scope is open
  // yet.
  auto transient = transient_graph_iri(storage);
  if (!transient) return fail(std::move(transient.error()));
  auto begun = storage.begin_scope();
  if (!begun) return fail(RequestError::storage(std::move(begun.error())));
  // Aborted on every return: nothing of the shapes may stay. An exception leaves the scope open
  // for the caller to abort, since the abort allocates: run while the exception unwinds (in a
  // destructor), a failed allocation would end the process.
  ValidationPhases unused;
  // The outcome is held across the abort, which is possible because a success carries just a flag
  // and a number, no term ids that the abort would forget.
  auto outcome = run_in_scope(storage, std::move(input), format, path, *transient, engine,
                              phases ? *phases : unused, cancel);
  storage.abort_scope();
  return outcome;
}

}  // namespace quarn::engine
