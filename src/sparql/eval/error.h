#pragma once
// A failure that ends an evaluation: a dataset failure (its text unchanged) or a construct
// the evaluator refuses (SERVICE). Expression errors are not failures: they make a FILTER
// false and leave a BIND unbound.
#include <string>

namespace quarn::sparql {

struct EvalError {
  std::string message;
};

// The message of an evaluation stopped by its cancel flag.
inline constexpr const char* INTERRUPTED = "the request was interrupted";

}  // namespace quarn::sparql
