#pragma once
// Maps the pages of this module's machine code in at import. The code of a query (parser,
// planner, evaluator) is otherwise faulted in page by page while the first query runs, which
// would pay for it on top of its own work.
namespace quarn::python {

// Best effort: a kernel without the request leaves the pages to be faulted in on first use.
void map_module_code();

}  // namespace quarn::python
