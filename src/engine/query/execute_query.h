#pragma once
// The query driver: one SPARQL 1.2 query for one request, read through the request's
// policy-filtered view.
#include <expected>
#include <optional>
#include <string_view>

#include "engine/error/request_error.h"
#include "engine/query/query_outcome.h"
#include "engine/view/query_view.h"

namespace quarn::engine {

// Checks the base IRI (Io when it is not absolute), parses (Syntax), rejects nested
// aggregates and bad TRIPLE subjects (Message), rewrites topological relations, and answers
// through another road or the general evaluator (Evaluation). The outcome's sequences keep
// reading through `view`, and the geometry relations read their literals through the
// RequestCaches current on the thread that pulls them (without one, each call reads its own).
std::expected<QueryOutcome, RequestError> execute_query(QueryView& view, std::string_view query,
                                                        std::optional<std::string_view> base_iri);

// Nothing when the request's base IRI is absent or absolute; else an Io error that quotes it
// with the IRI parser's reason (the query and the update drivers say the same).
std::expected<void, RequestError> check_base_iri(std::optional<std::string_view> base_iri);

}  // namespace quarn::engine
