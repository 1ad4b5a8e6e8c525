#include "util/exception_state.h"

#include <exception>

namespace quarn::util {

void take_exception_state() noexcept {
  // Kept: the count is what reaches the state, and the call would be dropped unused.
  [[maybe_unused]] volatile int uncaught = std::uncaught_exceptions();
}

}  // namespace quarn::util
