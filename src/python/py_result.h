#pragma once
// PyResult<T>: the result of a step that runs with the interpreter lock held. Its error, Raised,
// says that the step has already set a Python exception on this thread.
#include <expected>

namespace quarn::python {

struct Raised {};

template <class T>
using PyResult = std::expected<T, Raised>;

// Wraps Raised for a `return` in a function returning PyResult.
inline std::unexpected<Raised> raised() { return std::unexpected(Raised{}); }

}  // namespace quarn::python
