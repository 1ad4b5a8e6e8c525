#pragma once
// Matching one triple pattern against the dataset for each incoming row: an index
// nested-loop step. Positions bound by the row (or constant) are passed to the scan; the
// others bind from each matching quad. A step probed for many rows turns into a hash join:
// it reads the pattern's matches once and looks each row up in them. A triple-term pattern
// with variables inside is matched against the decoded triple term.
#include <cstdint>
#include <memory>
#include <optional>

#include "sparql/algebra/graph_pattern.h"
#include "sparql/algebra/variable_table.h"
#include "sparql/eval/row_source.h"

namespace quarn::sparql {

struct PatternPosition {
  enum class Kind : std::uint8_t { Constant, Slot, Nested } kind = Kind::Constant;
  Id id = UNBOUND;                 // Constant
  rdf::Term term;                  // Constant (for matching inside triple terms)
  std::size_t slot = 0;            // Slot
  std::shared_ptr<const struct CompiledTriple> nested;  // Nested
};

struct CompiledTriple {
  PatternPosition subject, predicate, object;
};

// Resolves one position of a pattern: a term to its id, a variable or blank node to its slot.
std::expected<PatternPosition, EvalError> compile_position(const TermPattern& p,
                                                           const VariableTable& vars,
                                                           EvalContext& ctx);

// Resolves a triple pattern's terms to ids and its variables (and blank nodes) to slots.
std::expected<CompiledTriple, EvalError> compile_triple(const TriplePattern& pattern,
                                                        const VariableTable& vars,
                                                        EvalContext& ctx);

// What a step knows of its input and its reader.
struct ScanHints {
  // About how many rows the input will bring, when known: a step that will be probed for many
  // rows reads its matches into a hash table early instead of probing the index for thousands
  // of rows first.
  std::optional<std::uint64_t> expected_rows;
  // Every row of the step will be read: on a dataset that reads probes in batches, the rows'
  // probes are batched from the first row on.
  bool reads_all = false;
};

SourcePtr make_triple_scan(SourcePtr input, EvalContext& ctx, CompiledTriple pattern,
                           GraphSelector graph, ScanHints hints = {});

// The dataset's estimate of a pattern's matches with only its constants bound.
std::optional<std::uint64_t> estimate_matches(const CompiledTriple& pattern, EvalContext& ctx);

}  // namespace quarn::sparql
