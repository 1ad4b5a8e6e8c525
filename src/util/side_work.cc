/*
 * Keeps one process-wide atomic count that queuing raises and ending lowers.
 */
#include "util/side_work.h"

#include <pthread.h>

#include <atomic>

namespace quarn::util {
namespace {

std::atomic<long> pending{0};

// Without this handler a forked child would keep its parent's count, which no thread there would
// lower.
[[maybe_unused]] const bool forks_reset =
    pthread_atfork(nullptr, nullptr, [] { pending.store(0); }) == 0;

}  // namespace

void side_work_queued(long count) noexcept { pending.fetch_add(count); }
void side_work_ended(long count) noexcept { pending.fetch_sub(count); }
long side_work_pending() noexcept { return pending.load(); }

}  // namespace quarn::util
