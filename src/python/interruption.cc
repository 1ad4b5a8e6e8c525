/*
 * Lets a signal handler's exception stop a request on the main thread. The constructor compares
 * the thread with the ident that remember_main_thread stored, so that must run first; on a match
 * the flag calls poll. What poll fetches waits in type_, value_ and traceback_ until reraise hands
 * it back or the destructor drops it.
 */
#include "python/interruption.h"

#include <pthread.h>

#include <atomic>

#include "python/py_ref.h"

namespace quarn::python {
namespace {

std::atomic<unsigned long> main_thread_ident{0};

}  // namespace

bool remember_main_thread() {
  PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
  if (!threading) return false;
  PyRef main = PyRef::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
  if (!main) return false;
  PyRef ident = PyRef::steal(PyObject_GetAttrString(main.get(), "ident"));
  if (!ident) return false;
  unsigned long value = PyLong_AsUnsignedLong(ident.get());
  // The error value of PyLong_AsUnsignedLong is also a possible result, so only the error
  // indicator tells them apart.
  if (PyErr_Occurred()) return false;
  main_thread_ident.store(value, std::memory_order_relaxed);
  // A child made by fork() runs Python on the thread that forked, which it makes its main
  // thread (the one that runs signal handlers).
  static const bool registered = pthread_atfork(nullptr, nullptr, [] {
    main_thread_ident.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
  }) == 0;
  (void)registered;
  return true;
}

Interruption::Interruption() {
  if (PyThread_get_thread_ident() != main_thread_ident.load(std::memory_order_relaxed)) return;
  flag_ = std::make_unique<util::CancelFlag>([this] { return poll(); }, POLL_INTERVAL);
  current_.emplace(flag_.get());
}

Interruption::~Interruption() {
  Py_XDECREF(type_);
  Py_XDECREF(value_);
  Py_XDECREF(traceback_);
}

bool Interruption::poll() {
  PyGILState_STATE state = PyGILState_Ensure();
  bool raised = PyErr_CheckSignals() < 0;
  if (raised) PyErr_Fetch(&type_, &value_, &traceback_);
  PyGILState_Release(state);
  return raised;
}

bool Interruption::reraise() {
  if (!type_) return false;
  // PyErr_Restore takes over the three references; without the reset below, the destructor would
  // release them again.
  PyErr_Restore(type_, value_, traceback_);
  type_ = value_ = traceback_ = nullptr;
  return true;
}

}  // namespace quarn::python
