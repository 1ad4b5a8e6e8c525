#include "python/entry.h"

#include <malloc.h>

#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "python/exceptions.h"
#include "python/py_ref.h"
#include "util/error.h"

namespace quarn::python {

void raise_current_exception() noexcept {
  try {
    throw;
  } catch (const util::InvariantFailure& failure) {
    raise_panic(failure.what());
  } catch (const std::bad_alloc&) {
    // The failed call's memory, freed on the way out with what the store's caches took in
    // during it, goes back to the system (the top of each malloc heap), so that a limit on the
    // address space has room for the next call again.
    ::malloc_trim(0);
    PyErr_NoMemory();
  } catch (const std::system_error& refused) {
    // A resource the system refused (a thread, above all): an OSError with its errno.
    PyRef error = PyRef::steal(PyObject_CallFunction(
        PyExc_OSError, "is", refused.code().value(),
        (std::string("the system refused a thread or another resource: ") +
         refused.code().message()).c_str()));
    if (error) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  } catch (const std::exception& failure) {
    raise_panic(failure.what());
  } catch (...) {
    raise_panic("an unknown C++ exception ended the call");
  }
}

}  // namespace quarn::python
