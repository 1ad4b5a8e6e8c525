/*
 * Walks the loaded objects to find the executable segment that holds this module's own code, and
 * asks the kernel to map its pages for reading in one request.
 */
#include "python/code_pages.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quarn::python {
namespace {

int populate_executable_segments(dl_phdr_info* info, std::size_t, void* wanted) {
  auto own = reinterpret_cast<std::uintptr_t>(wanted);
  const long page = sysconf(_SC_PAGESIZE);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
    std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    std::uintptr_t end = begin + segment.p_memsz;
    if (own < begin || own >= end) continue;
    // madvise takes only a page-aligned start: with 4096-byte pages, 0x1234 becomes 0x1000. The
    // mask relies on the page size being a power of two.
    begin &= ~static_cast<std::uintptr_t>(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
    return 1;  // found: stop walking the loaded objects
  }
  return 0;
}

}  // namespace

void map_module_code() {
  dl_iterate_phdr(populate_executable_segments, reinterpret_cast<void*>(&map_module_code));
}

}  // namespace quarn::python
