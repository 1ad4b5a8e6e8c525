#pragma once
// The evaluator configuration: custom functions registered by IRI. A callable takes the
// evaluated arguments and returns the result, or nothing for an expression error. Callables
// must be thread-safe and keep no state of their own.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rdf/term.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

using CustomFunction = std::function<std::optional<rdf::Term>(std::span<const rdf::Term>)>;

class EvaluatorConfig {
 public:
  // Rewrite the query pattern for speed before evaluating it (same solutions either way).
  bool optimize = true;
  // Read every CHECK_INTERVAL steps of the evaluation; once set, the evaluation fails with
  // INTERRUPTED. The flag must outlive the results.
  util::CancelFlag* cancel = nullptr;

  // Registers a function under an IRI; a later registration under the same IRI (compared
  // byte for byte) replaces the earlier one. Copies of a configuration share their functions
  // until one of them registers another.
  void register_function(std::string iri, CustomFunction function) {
    if (!functions_ || functions_.use_count() > 1) {
      functions_ = functions_ ? std::make_shared<Functions>(*functions_) : std::make_shared<Functions>();
    }
    functions_->insert_or_assign(std::move(iri), std::move(function));
  }
  const CustomFunction* find_function(std::string_view iri) const {
    if (!functions_) return nullptr;
    auto it = functions_->find(absl::string_view(iri.data(), iri.size()));
    return it == functions_->end() ? nullptr : &it->second;
  }

 private:
  using Functions = util::HashMap<std::string, CustomFunction>;
  std::shared_ptr<Functions> functions_;
};

}  // namespace quarn::sparql
