#pragma once
// Property paths of the adapted engine: compiled from the shapes graph, evaluated over the
// data graph with set semantics; the engine's one RDF-list reader; value sets of focus nodes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shacl/adapted/engine_error.h"
#include "shacl/adapted/model.h"
#include "shacl/adapted/model_vocab.h"
#include "util/cancel_flag.h"

namespace quarn::shacl::adapted {

// Paths nest at most this many levels below their root.
inline constexpr std::uint32_t PATH_DEPTH_LIMIT = 64;
// A compiled path holds at most this many steps.
inline constexpr std::uint32_t PATH_STEP_LIMIT = 10'000;

struct EnginePath {
  enum class Kind : std::uint32_t {
    Predicate, Inverse, Sequence, Alternative, ZeroOrMore, OneOrMore, ZeroOrOne
  };
  Kind kind = Kind::Predicate;
  LocalTermId iri = NONE_ID;        // Predicate
  std::vector<EnginePath> members;  // the inner path, or the steps / alternatives
};

EngineResultOf<EnginePath> compile_engine_path(LocalTermId node, const ModelGraph& shapes_graph,
                                               const TermTable& terms, const EngineVocab& vocab,
                                               std::uint32_t depth);

// Appends the members of the list at `head` to `members` and answers whether the list is
// well-formed: every node up to rdf:nil has rdf:first and rdf:rest, and the walk stops
// rather than loop once it holds more members than the graph has triples.
bool walk_list(const ModelGraph& graph, LocalTermId head, const EngineVocab& vocab,
               std::vector<LocalTermId>& members);
std::optional<std::vector<LocalTermId>> list_members(const ModelGraph& graph, LocalTermId head,
                                                     const EngineVocab& vocab);

// The values of `path` from `node`, ascending and distinct, appended to `out`. With a cancel
// check, every node a predicate is followed from is a step of it; once it has stopped the
// values are incomplete, and the caller fails on cancel->stopped().
void eval_path_from(const EnginePath& path, LocalTermId node, const ModelGraph& graph,
                    std::vector<LocalTermId>& out, util::CancelCheck* cancel = nullptr);

// "<iri>", "^p", "(a/b)", "(a|b)", "(p)*", "(p)+", "(p)?"; an inverse of an inverse "^(^p)".
std::string display_path(const EnginePath& path, const TermTable& terms);

// Focus rows, each with its value nodes (ascending, distinct).
struct ValueSet {
  std::vector<LocalTermId> focus;
  std::vector<std::uint32_t> offsets{0};
  std::vector<LocalTermId> values;

  std::size_t rows() const { return focus.size(); }
  std::span<const LocalTermId> row(std::size_t i) const {
    return std::span<const LocalTermId>(values).subspan(offsets[i], offsets[i + 1] - offsets[i]);
  }
  void add_row(LocalTermId node, std::span<const LocalTermId> row_values);
};

// The value set of a path over the focus nodes (rows in the order given, repeats kept);
// incomplete once `cancel` has stopped, as eval_path_from.
ValueSet eval_path_batch(const EnginePath& path, std::span<const LocalTermId> focus,
                         const ModelGraph& graph, util::CancelCheck* cancel = nullptr);
// Each focus node as its own only value.
ValueSet identity_value_set(std::span<const LocalTermId> focus);

}  // namespace quarn::shacl::adapted
