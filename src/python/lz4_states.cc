// The stream states of LZ4, given by the module to the libraries it loads, as its operator new
// is (operator_new.cc). liblz4 allocates them with malloc, and RocksDB uses the state it gets
// without a check: where malloc refused, the process ended (SIGSEGV in the decompression of a
// table block a scan read, or in the compression of a load's tables). They are made here as
// liblz4 1.9 makes them, from malloc, and where malloc refuses from the reserve for RocksDB's
// frames (util/allocation_reserve.h); liblz4's own functions free them as any other block.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <lz4.h>

#include "util/allocation_reserve.h"

namespace {

void* state_block(std::size_t size) {
  if (void* block = std::malloc(size)) return block;
  return quarn::util::reserve_block(size, alignof(std::max_align_t));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) LZ4_stream_t* LZ4_createStream(void) {
  void* block = state_block(sizeof(LZ4_stream_t));
  return block ? LZ4_initStream(block, sizeof(LZ4_stream_t)) : nullptr;
}

__attribute__((visibility("default"))) LZ4_streamDecode_t* LZ4_createStreamDecode(void) {
  void* block = state_block(sizeof(LZ4_streamDecode_t));
  if (block) std::memset(block, 0, sizeof(LZ4_streamDecode_t));
  return static_cast<LZ4_streamDecode_t*>(block);
}

}  // extern "C"
