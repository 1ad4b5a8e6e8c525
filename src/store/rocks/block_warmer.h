#pragma once
// BlockWarmer: reads the tables of a store that was just opened, once, on threads of its
// own, so that the blocks its first queries need are in the block cache when they ask. A
// reopened store otherwise answers its first queries from cold blocks: each read costs a file
// read, a checksum and a decompression instead of a cache lookup, and the random reads of
// join probes and term decoding pay it once per block they touch.
// The families are taken up in the order given, several side by side on threads of their
// own (as many as a large read takes, read_threads(), and the address space has room for),
// each read from its first key to its last, until the cache holds its share, the address space
// runs short of the room that requests need, or the warmer is stopped; reads never change the
// store. Each thread counts as the process's side work (util/side_work.h) while it reads.
// The warmer returns once each thread has made its thread-local data and with it its malloc
// arena (util/thread_start.h):
// the address space they take is then the open's, and a limit set right after the open
// (counted from what the process maps then) leaves the room it gave to the requests.
#include <atomic>
#include <cstddef>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "store/rocks/rocks_handle.h"
#include "util/stack_thread.h"

namespace quarn::store::rocks {

class BlockWarmer {
 public:
  // Starts reading `families` of `db`, which must outlive the warmer, until the block cache
  // holds `budget` bytes.
  BlockWarmer(const RocksHandle& db, std::span<const std::string_view> families,
              std::size_t budget);
  BlockWarmer(const BlockWarmer&) = delete;
  BlockWarmer& operator=(const BlockWarmer&) = delete;
  // Stops the reading and waits for its threads.
  ~BlockWarmer();

 private:
  std::vector<std::string_view> families_;
  // The place in `families_` of the next family a thread takes up.
  std::atomic<std::size_t> next_{0};
  // Asks the threads to stop (made with the warmer, before any of them).
  std::stop_source stop_;
  std::vector<util::StackThread> threads_;
};

}  // namespace quarn::store::rocks
