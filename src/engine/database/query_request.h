#pragma once
// One query on a database, answered whole: under the read lock the policy is prepared, the
// query evaluated and every row or triple pulled, so that the caller holds a complete answer
// once the lock is released.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/database/answer_rows.h"
#include "engine/database/database.h"
#include "engine/error/request_error.h"
#include "engine/policy/policy.h"
#include "sparql/eval/evaluator.h"
#include "util/cancel_flag.h"

namespace quarn::engine {

struct QueryAnswer {
  // SELECT: the projected variable names and one row per solution, one term or nothing
  // (unbound) per variable.
  struct Select {
    std::shared_ptr<const std::vector<std::string>> variables;
    std::shared_ptr<AnswerRows> rows;
  };
  // CONSTRUCT and DESCRIBE: one row of three cells (subject, predicate, object) per triple,
  // in the engine's order.
  struct Triples {
    std::shared_ptr<AnswerRows> rows;
  };
  // ASK: the boolean.
  std::variant<Select, bool, Triples> value;
};

// The policy's preparation failing is Policy; the query's own failures are execute_query's;
// an error met while the answer is pulled is the Message of the evaluation error. Once
// `cancel` is set the evaluation stops with RequestError::interrupted().
std::expected<QueryAnswer, RequestError> answer_query(const Database& database,
                                                      std::string_view query,
                                                      std::optional<std::string_view> base_iri,
                                                      Principal principal, Policy policy,
                                                      util::CancelFlag* cancel = nullptr);

}  // namespace quarn::engine
