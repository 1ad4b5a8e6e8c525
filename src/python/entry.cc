#include "python/entry.h"

#include <exception>
#include <new>

#include "python/exceptions.h"
#include "util/error.h"

namespace quarn::python {

void raise_current_exception() noexcept {
  try {
    throw;
  } catch (const util::InvariantFailure& failure) {
    raise_panic(failure.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    raise_panic(failure.what());
  } catch (...) {
    raise_panic("an unknown C++ exception ended the call");
  }
}

}  // namespace quarn::python
