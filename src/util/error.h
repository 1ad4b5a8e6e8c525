#pragma once
// Errors as values: every fallible operation returns std::expected<T, LayerError>.
// QUARN_TRY unwraps a result or returns its error (converted to the caller's error type).
#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quarn::util {

// A broken internal invariant: ordinary input never reaches one. It is thrown (not returned)
// so that the outermost caller decides what stopping means: a test binary terminates, the
// Python module raises its fatal error.
class InvariantFailure : public std::exception {
 public:
  explicit InvariantFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void invariant_failure(std::string_view message);

}  // namespace quarn::util

#define QUARN_CONCAT_INNER(a, b) a##b
#define QUARN_CONCAT(a, b) QUARN_CONCAT_INNER(a, b)

// QUARN_TRY(auto x, expr): evaluates expr (a std::expected); on error returns
// std::unexpected(error) from the enclosing function, otherwise declares x with the value.
#define QUARN_TRY(decl, expr) QUARN_TRY_IMPL(QUARN_CONCAT(quarn_try_, __LINE__), decl, expr)
#define QUARN_TRY_IMPL(tmp, decl, expr)                          \
  auto tmp = (expr);                                             \
  if (!tmp) return std::unexpected(std::move(tmp).error());      \
  decl = std::move(tmp).value()

// QUARN_CHECK(expr): for results without a value of interest (std::expected<void, E>).
#define QUARN_CHECK(expr) QUARN_CHECK_IMPL(QUARN_CONCAT(quarn_check_, __LINE__), expr)
#define QUARN_CHECK_IMPL(tmp, expr)                              \
  do {                                                           \
    auto tmp = (expr);                                           \
    if (!tmp) return std::unexpected(std::move(tmp).error());    \
  } while (0)
