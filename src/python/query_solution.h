#pragma once
// Rows of a SELECT answer as Python QuerySolution objects. A row keeps its bindings as RDF
// terms and converts one to a Python value only when it is read.
#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/py_ref.h"
#include "python/py_result.h"
#include "rdf/term.h"

namespace quarn::python {

// One term or nothing (unbound) per variable, in projection order.
using Row = std::vector<std::optional<rdf::Term>>;
// The projected variable names of one answer, shared by all of its rows.
using Variables = std::shared_ptr<const std::vector<std::string>>;

// A new QuerySolution holding the row and a share of the variable names.
PyResult<PyRef> new_query_solution(Row values, Variables variables);

}  // namespace quarn::python
