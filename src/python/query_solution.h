#pragma once
// Rows of a SELECT answer as Python QuerySolution objects. A row is a share of the whole answer
// and its place in it; a binding becomes a Python value only when it is read.
#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/database/query_request.h"
#include "python/py_ref.h"
#include "python/py_result.h"

namespace quarn::python {

// A whole SELECT answer, shared by all of its rows.
using SharedAnswer = std::shared_ptr<const engine::QueryAnswer::Select>;

// A new QuerySolution for row `index` of the answer.
PyResult<PyRef> new_query_solution(SharedAnswer answer, std::size_t index);

}  // namespace quarn::python
