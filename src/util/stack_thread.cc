#include "util/stack_thread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/spare_threads.h"

namespace quarn::util {
namespace {

void* run(void* raw) {
  std::unique_ptr<std::move_only_function<void()>> body(
      static_cast<std::move_only_function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

StackThread::StackThread(std::unique_ptr<std::move_only_function<void()>> body) {
  // Without a limit on the address space, the stacks the runtime keeps cost nothing that a
  // check looks for, and reusing one saves mapping a new stack and faulting its pages in.
  if (address_space_left() == SIZE_MAX) {
    if (const int error = ::pthread_create(&thread_, nullptr, run, body.get()); error != 0) {
      throw std::system_error(error, std::generic_category());
    }
    body.release();  // the thread's now
    running_ = true;
    return;
  }
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t stack = (thread_stack_size() + page - 1) / page * page;
  void* mapped = ::mmap(nullptr, stack + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) throw std::system_error(errno, std::generic_category());
  // The lowest page stops a thread that overruns its stack, as the runtime's own stacks do.
  int error = ::mprotect(mapped, page, PROT_NONE) == 0 ? 0 : errno;
  pthread_attr_t attributes;
  if (error == 0) error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    error = ::pthread_attr_setstack(&attributes, static_cast<char*>(mapped) + page, stack);
    if (error == 0) error = ::pthread_create(&thread_, &attributes, run, body.get());
    ::pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    ::munmap(mapped, stack + page);
    throw std::system_error(error, std::generic_category());
  }
  body.release();  // the thread's now
  running_ = true;
  stack_ = mapped;
  mapped_ = stack + page;
}

StackThread::~StackThread() {
  if (joinable()) join();
}

void StackThread::join() {
  ::pthread_join(thread_, nullptr);
  if (stack_) ::munmap(stack_, mapped_);
  stack_ = nullptr;
  running_ = false;
}

}  // namespace quarn::util
