// The process's operator new, given by the module to the libraries it loads: the interpreter
// loads the module with its own symbol scope, which is searched, the module first, for the
// symbols of the libraries loaded with it (RocksDB, the C++ runtime and the others), so their
// allocations come here. It is the runtime's, but for one thing: where malloc refuses, an
// allocation made in the frames of a library that cannot survive std::bad_alloc (RocksDB) is
// served from a reserve (util/allocation_reserve.h) in place of the throw. Every block comes
// from malloc, so the runtime's operator delete frees them all. Linked into the module itself
// (not the binding's library, whose symbols the module keeps to itself) and exported.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "util/allocation_reserve.h"

namespace {

template <class Allocate>
void* allocate(std::size_t size, std::size_t alignment, Allocate&& try_malloc) {
  for (;;) {
    if (void* block = try_malloc()) return block;
    if (void* block = quarn::util::reserve_block(size, alignment)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

__attribute__((visibility("default"))) void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  return allocate(size, alignof(std::max_align_t), [size] { return std::malloc(size); });
}

__attribute__((visibility("default"))) void* operator new(std::size_t size,
                                                          std::align_val_t alignment) {
  std::size_t align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  // aligned_alloc takes a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  if (rounded < size) throw std::bad_alloc();
  return allocate(rounded == 0 ? align : rounded, align,
                  [&] { return std::aligned_alloc(align, rounded == 0 ? align : rounded); });
}
