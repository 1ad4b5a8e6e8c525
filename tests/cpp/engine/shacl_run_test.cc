// The validation run: the shapes go into a transient graph inside a commit scope that is always
// aborted, so the store's quads, graphs and generation are the same after every outcome,
// storage failures injected while storing or reading the shapes included.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>

#include <gtest/gtest.h>

#include "../forwarding_storage.h"
#include "engine/validate/run_validation.h"
#include "engine_fixture.h"
#include "io/rdf_input.h"
#include "store/memory/memory_storage.h"
#include "store/quad_codec.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::engine::testing {
namespace {

// Drives `run_validation` over small stores and checks two things around a run: its answer, which
// `run` flattens to one string, and that a `dump` taken before equals one taken after. Trouble
// comes from malformed or unsupported shapes, from `Faults`, which wraps a store and breaks its
// inserts or scans, and from `CountingFlag`, which cancels at a chosen poll. Where `Faults` is
// used, the dumps read the wrapped store directly, so an injected failure cannot spoil the
// comparison. The `before` dump has to be taken after the store is filled and before the first
// run.
constexpr const char* SHAPES_PREFIXES =
    "@prefix sh: <http://www.w3.org/ns/shacl#> . @prefix : <http://ex.org/> .\n";
constexpr const char* MIN_COUNT =
    ":S a sh:NodeShape ; sh:targetClass :C ; sh:property [ sh:path :p ; sh:minCount 1 ] .";

// Equality is member by member and the vectors compare in order, so two dumps match only if the
// store also lists its quads and graphs in the same order. With `generation` included, a rollback
// that restored the quads but moved the counter would still be caught.
struct Dump {
  std::vector<store::EncodedQuad> quads;
  std::vector<core::TermId> graphs;
  std::uint64_t generation;
  friend bool operator==(const Dump&, const Dump&) = default;
};

Dump dump(const store::Storage& storage) {
  auto quads = store::collect_quads(storage.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                              store::GraphSelector::any()));
  // Graph names are listed apart from the quads, so a graph left behind with no quads in it would
  // still show as a difference.
  auto graphs = storage.named_graphs();
  // This does not end the function, so the return below puts empty vectors in place of a failed
  // read instead of dereferencing an error.
  EXPECT_TRUE(quads && graphs);
  return {quads ? *quads : std::vector<store::EncodedQuad>{}, graphs ? *graphs : std::vector<core::TermId>{},
          storage.generation()};
}

// The run's answer as "conforms violations", or the failure's text.
std::string run(store::Storage& storage, const std::string& shapes, const char* name = "shapes.ttl",
                const char* engine = "native", util::CancelFlag* cancel = nullptr) {
  // The extension of `name` selects the parser and the result is dereferenced unchecked, so
  // callers must pass a name with a known RDF extension.
  auto format = io::format_from_path(name);
  auto outcome = run_validation(storage, io::memory_input(SHAPES_PREFIXES + shapes), *format, name,
                                engine, nullptr, cancel);
  if (outcome) {
    return std::string(outcome->conforms ? "true " : "false ") + std::to_string(outcome->violations);
  }
  // The error is a variant: a SHACL failure is tried first, and anything else is taken to be a
  // `RequestError`, for which `std::get` would throw on a third alternative.
  if (auto* shacl = std::get_if<shacl::ShaclError>(&outcome.error())) return shacl->to_string();
  return std::get<RequestError>(outcome.error()).to_string();
}

// Against MIN_COUNT only :a is a violation: :b has a :p, and :c has its type in graph :g, which
// the run does not count. Hence the "false 1" expected below.
constexpr const char* DATA = ":a a :C . :b a :C ; :p 1 . GRAPH :g { :c a :C }";

std::unique_ptr<store::Storage> data() { return load_trig(DATA); }

// The same data in a fresh persistent store, in a folder removed at the end of the test.
class PersistentData {
 public:
  PersistentData() {
    // The process id separates concurrent test processes and the counter separates instances
    // within one; the removal that follows clears what an earlier process with the same id may
    // have left.
    folder_ = std::filesystem::temp_directory_path() /
              ("quarn-shacl-run-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    std::filesystem::remove_all(folder_);
    auto opened = store::open_rocks_storage(folder_);
    EXPECT_TRUE(opened.has_value());
    storage_ = std::move(*opened);
    auto memory = data();
    auto quads = store::collect_quads(memory->quads_for_pattern(
        std::nullopt, std::nullopt, std::nullopt, store::GraphSelector::any()));
    for (const store::EncodedQuad& q : *quads) {
      // Quads cross from one store to the other as decoded terms, so the persistent store assigns
      // its own ids and the memory store's ids are not carried over.
      auto term = [&](core::TermId id) { return **memory->decode(id); };
      std::optional<rdf::Term> graph;
      if (q.graph_name) graph = term(*q.graph_name);
      EXPECT_TRUE(store::insert_quad(*storage_, {term(q.subject), term(q.predicate), term(q.object), graph}));
      if (graph) {
        // Only success is checked, not the value returned, so the test does not depend on whether
        // the insert above already made the graph known.
        EXPECT_TRUE(store::create_named_graph(*storage_, graph).has_value());
      }
    }
  }
  ~PersistentData() {
    // Members are destroyed after the destructor's body, so without this reset the database would
    // still be open while its folder is deleted.
    storage_.reset();
    std::filesystem::remove_all(folder_);
  }
  store::Storage& storage() { return *storage_; }

 private:
  static inline int count_ = 0;
  std::filesystem::path folder_;
  std::unique_ptr<store::Storage> storage_;
};

TEST(ValidationRun, EveryOutcomeLeavesTheStoreAsItWas) {
  // An expected text ending in "..." is matched as a prefix: "unsupported: sh:sparql ..." loses
  // its last three characters and must start the answer. The third shape refers to itself on the
  // same node, so it recurses until the nesting limit; the last lacks its closing dot.
  const std::pair<std::string, std::string> cases[] = {
      {MIN_COUNT, "false 1"},
      {"", "true 0"},
      {":S a sh:NodeShape ; sh:targetNode :a ; sh:node :S .", "shape references nest more than 48 deep"},
      {":S a sh:NodeShape ; sh:targetNode :a ; sh:sparql [] .", "unsupported: sh:sparql ..."},
      {":S a sh:NodeShape ; sh:targetNode :a", "RDF parse error: ..."},
  };
  auto storage = data();
  Dump before = dump(*storage);
  for (const auto& [shapes, expected] : cases) {
    std::string got = run(*storage, shapes);
    if (expected.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(expected.substr(0, expected.size() - 3))) << got;
    } else {
      EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(dump(*storage), before) << shapes;
    // Checked separately because a scope left open need not change anything a dump reads.
    EXPECT_FALSE(storage->scope_open());
  }
}

TEST(ValidationRun, ShapesOfNamedGraphsAreNoShapes) {
  auto storage = data();
  // MIN_COUNT in the default graph gives "false 1" on this data, so "true 0" shows the shapes
  // inside :h were ignored. The .trig name is needed because Turtle has no GRAPH blocks.
  EXPECT_EQ(run(*storage, std::string("GRAPH :h { ") + MIN_COUNT + " }", "shapes.trig"), "true 0");
}

TEST(ValidationRun, TheTransientGraphTakesTheFirstUnknownName) {
  auto storage = data();
  EXPECT_EQ(*transient_graph_iri(*storage), "urn:quarn:transient");
  // Both names appear only as subject and object, not as graph names, yet both count as taken: the
  // plain name and ":1" are skipped and ":2" is chosen.
  ASSERT_TRUE(store::insert_quad(*storage, {rdf::Term::iri("urn:quarn:transient"), rdf::Term::iri("urn:p"),
                                            rdf::Term::iri("urn:quarn:transient:1"), std::nullopt})
                  .has_value());
  EXPECT_EQ(*transient_graph_iri(*storage), "urn:quarn:transient:2");
  Dump before = dump(*storage);
  EXPECT_EQ(run(*storage, MIN_COUNT), "false 1");
  EXPECT_EQ(dump(*storage), before);
}

// Fails the n-th insert, or every scan once `scans_fail` is set.
class Faults final : public quarn::testing::ForwardingStorage {
 public:
  using ForwardingStorage::ForwardingStorage;
  // Counted from 1, so the default 0 matches no insert and leaves writes working.
  std::uint64_t failing_insert = 0;
  bool scans_fail = false;

  store::StorageResult<bool> insert(const store::EncodedQuad& q) override {
    // The count runs over the wrapper's whole life, not per run, and only the one matching insert
    // is refused.
    if (++inserts_ == failing_insert) return std::unexpected(store::StorageError::io("write refused"));
    return inner_.insert(q);
  }
  store::QuadIter quads_for_pattern(std::optional<core::TermId> s, std::optional<core::TermId> p,
                                    std::optional<core::TermId> o,
                                    store::GraphSelector g) const override {
    if (!scans_fail) return inner_.quads_for_pattern(s, p, o, g);
    // The real rows come first and the error after them, so a reader that dropped the error would
    // look as if it had finished normally.
    return store::chain_quad_iters(inner_.quads_for_pattern(s, p, o, g),
                                   std::make_unique<Fail>());
  }

 private:
  struct Fail final : store::QuadIterator {
    std::optional<store::QuadItem> next() override {
      // After its single error the iterator ends, so a caller that keeps reading past the error
      // still terminates.
      if (done) return std::nullopt;
      done = true;
      return std::unexpected(store::StorageError::io("disk unplugged"));
    }
    bool done = false;
  };
  std::uint64_t inserts_ = 0;
};

TEST(ValidationRun, InjectedStorageFailuresAreReportedAndRolledBack) {
  // MIN_COUNT parses to five triples: refusing the first fails before anything is stored, refusing
  // the third leaves two inserts to roll back.
  for (std::uint64_t failing_insert : {1, 3}) {
    auto storage = data();
    Dump before = dump(*storage);
    Faults faults(*storage);
    faults.failing_insert = failing_insert;
    EXPECT_EQ(run(faults, MIN_COUNT), "storage i/o failed: write refused");
    EXPECT_EQ(dump(*storage), before);
  }
  auto storage = data();
  Dump before = dump(*storage);
  Faults faults(*storage);
  // Inserts still work here, so the shapes are stored and the failure comes from a later read.
  faults.scans_fail = true;
  EXPECT_EQ(run(faults, MIN_COUNT), "storage i/o failed: disk unplugged");
  EXPECT_EQ(dump(*storage), before);
}

TEST(ValidationRun, APersistentStoreIsRolledBackToo) {
  PersistentData persistent;
  store::Storage& storage = persistent.storage();
  Dump before = dump(storage);
  EXPECT_EQ(run(storage, MIN_COUNT), "false 1");
  EXPECT_EQ(dump(storage), before);
  // The wrapper is created after the first run, so its count starts at zero and the third insert
  // of the next run is the one refused.
  Faults faults(storage);
  faults.failing_insert = 3;
  EXPECT_EQ(run(faults, MIN_COUNT), "storage i/o failed: write refused");
  EXPECT_EQ(dump(storage), before);
  faults.failing_insert = 0;
  faults.scans_fail = true;
  EXPECT_EQ(run(faults, MIN_COUNT), "storage i/o failed: disk unplugged");
  EXPECT_EQ(dump(storage), before);
  EXPECT_FALSE(storage.scope_open());
}

// A cancel flag that reads its poll every time, and says stop at the `stop_at`-th poll (never
// when it is 0); `polls` counts them. It does not tick, so that its reads follow the steps.
struct CountingFlag {
  // The callback captures `this`, so the object must stay where it was built; a copy or move would
  // go on counting in the old one.
  explicit CountingFlag(std::uint64_t stop_at)
      : flag([this, stop_at] { return ++polls == stop_at; }, std::chrono::steady_clock::duration::zero(),
             false) {}
  std::uint64_t polls = 0;
  util::CancelFlag flag;
};

// A cancelled run stops wherever it reads the flag: storing the shapes, copying the model,
// following paths, testing values, comparing paths, nested checks, closed shapes, SPARQL
// constraints, node expressions. Whichever
// read it is, the run fails as interrupted (never answers from what it had seen so far) and the
// store is as it was; a flag that stays unset after its last read changes nothing.
TEST(ValidationRun, ACancelledRunStopsAtEachReadOfTheFlagAndLeavesTheStoreAsItWas) {
  constexpr int LENGTH = 2000;
  std::string chain;
  for (int i = 0; i < LENGTH; ++i) {
    // Yields 2000 links over 2001 nodes, from ":n0 :next :n1" to ":n1999 :next :n2000".
    chain += ":n" + std::to_string(i) + " :next :n" + std::to_string(i + 1) + " .\n";
  }
  auto storage = load_trig(chain);
  Dump before = dump(*storage);
  // The cases hold spans over these arrays, not copies, so the arrays must outlive them. The
  // `adapted` list serves the shapes with SPARQL constraints or node expressions.
  const std::string both[] = {"native", "adapted"}, adapted[] = {"adapted"};
  const std::string sparql =
      "sh:sparql [ sh:select \"SELECT $this WHERE { $this <http://ex.org/next> ?o FILTER(false) }\" ]";
  const std::pair<std::span<const std::string>, std::string> cases[] = {
      {both, ":S a sh:NodeShape ; sh:targetSubjectsOf :next ; sh:property [ sh:path [ sh:oneOrMorePath "
             ":next ] ; sh:hasValue :n" + std::to_string(LENGTH) + " ] ."},
      {both, ":S a sh:NodeShape ; sh:targetNode :n0 ; sh:property [ sh:path [ sh:zeroOrMorePath :next ] ; "
             "sh:nodeKind sh:IRI ; sh:pattern \"^http\" ; sh:maxLength 40 ] ."},
      {both, ":S a sh:NodeShape ; sh:targetSubjectsOf :next ; sh:property [ sh:path :next ; sh:disjoint "
             ":other ; sh:lessThan :next ] ."},
      {both, ":S a sh:NodeShape ; sh:targetSubjectsOf :next ; sh:closed true ; sh:property [ sh:path :next ; "
             "sh:node :N ] . :N sh:property [ sh:path :next ; sh:maxCount 1 ] ."},
      {adapted, ":S a sh:NodeShape ; sh:targetSubjectsOf :next ; " + sparql + " ; " + sparql + " ; " + sparql + " ."},
      {adapted, ":S a sh:NodeShape ; sh:targetSubjectsOf :next ; sh:expression [ "
                "<http://www.w3.org/ns/shnex#pathValues> [ sh:oneOrMorePath :next ] ] ."},
  };
  // The first read falls while the shapes are being stored and gives the request's message, at
  // index 1; later reads give the validation's, at index 0.
  const std::string interrupted[] = {"the validation was interrupted", "the request was interrupted"};
  for (const auto& [engines, shape] : cases) {
    for (const std::string& engine_name : engines) {
      const char* engine = engine_name.c_str();
      SCOPED_TRACE(engine_name + ": " + shape);
      // This run measures how many reads there are; the loop below relies on a repeat run making
      // the same ones.
      CountingFlag unset(0);
      std::string answer = run(*storage, shape, "shapes.ttl", engine, &unset.flag);
      EXPECT_EQ(answer, run(*storage, shape, "shapes.ttl", engine));
      ASSERT_GE(unset.polls, 2u);  // storing the shapes, then the engine
      // Every read up to the 12th, and the last one.
      for (std::uint64_t stop_at = 1; stop_at <= unset.polls;
           stop_at = stop_at < 12 ? stop_at + 1 : std::max(stop_at + 1, unset.polls)) {
        // With 500 reads, `stop_at` goes 1 to 12, then max(13, 500) = 500, then 501, which ends
        // the loop; the `stop_at + 1` in the max keeps it advancing once the last read is reached.
        CountingFlag flag(stop_at);
        std::string got = run(*storage, shape, "shapes.ttl", engine, &flag.flag);
        EXPECT_EQ(got, interrupted[stop_at == 1 ? 1 : 0]) << "stopped at read " << stop_at;
        EXPECT_EQ(dump(*storage), before);
        EXPECT_FALSE(storage->scope_open());
      }
      // One past the last read, so the stop is not reached and the full answer must come back.
      CountingFlag late(unset.polls + 1);
      EXPECT_EQ(run(*storage, shape, "shapes.ttl", engine, &late.flag), answer);
    }
  }
}

}  // namespace
}  // namespace quarn::engine::testing
