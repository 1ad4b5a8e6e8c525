#pragma once
// Store.validate's request: the shapes file's format and opening, then, under the write lock,
// the count of graphs an earlier validation left behind and the validation run.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/database/database.h"
#include "engine/error/request_error.h"
#include "engine/validate/run_validation.h"
#include "util/cancel_flag.h"

namespace quarn::engine {

struct ValidationAnswer {
  ValidationOutcome outcome;
  // "urn:quarn:shapes" and "urn:quarn:python:shapes" with their quad counts, when they hold any.
  std::vector<std::pair<std::string, std::uint64_t>> leftovers;
};

// Validates the default graph against the shapes file with the named engine. A format that
// the file name does not give is InvalidArgument, a file that does not open Open "opening
// {path}: {reason}", an engine error the Message of its text. Once `cancel` is set the run
// stops with RequestError::interrupted() and leaves the store as it was.
std::expected<ValidationAnswer, RequestError> run_validate(Database& database,
                                                           std::string_view shapes,
                                                           std::string_view engine,
                                                           util::CancelFlag* cancel = nullptr);

}  // namespace quarn::engine
