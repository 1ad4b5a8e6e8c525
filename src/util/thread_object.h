#pragma once
// One object per thread held under a thread key rather than as a thread_local. For a
// thread_local of a type with a destructor the C runtime registers that destructor at each
// thread's first use of it and ends the process when the registration's allocation fails; a
// thread key's destructor is registered once, with the key.
#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

namespace quarn::util {

// Meant as a function-local static: the key lives as long as the process.
template <class T>
class ThreadObject {
 public:
  ThreadObject() {
    int made = pthread_key_create(&key_, [](void* object) { delete static_cast<T*>(object); });
    if (made != 0) throw std::system_error(made, std::generic_category(), "a thread key");
  }
  ThreadObject(const ThreadObject&) = delete;
  ThreadObject& operator=(const ThreadObject&) = delete;

  // The calling thread's object, made (T's default constructor) at its first call; destroyed
  // when the thread exits.
  T& get() {
    if (void* object = pthread_getspecific(key_)) return *static_cast<T*>(object);
    auto made = std::make_unique<T>();
    if (pthread_setspecific(key_, made.get()) != 0) throw std::bad_alloc();
    return *made.release();
  }

 private:
  pthread_key_t key_;
};

}  // namespace quarn::util
