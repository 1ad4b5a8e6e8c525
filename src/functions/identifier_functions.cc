// Random identifiers: version-4 UUIDs from the operating system's secure random source, so
// that they can be neither predicted nor repeated.
#include <cstdio>

#include "functions/library.h"
#include "util/random.h"

namespace quarn::functions {

Result generate_uuid(Arguments) {
  std::uint64_t hi = util::os_random_u64();
  std::uint64_t lo = util::os_random_u64();
  hi = (hi & ~std::uint64_t{0xF000}) | 0x4000;                       // version 4
  lo = (lo & ~(std::uint64_t{0xC} << 60)) | (std::uint64_t{0x8} << 60);  // variant 10xx
  char text[64];
  std::snprintf(text, sizeof text, "urn:uuid:%08x-%04x-%04x-%04x-%012llx",
                static_cast<unsigned>(hi >> 32), static_cast<unsigned>((hi >> 16) & 0xFFFF),
                static_cast<unsigned>(hi & 0xFFFF), static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return rdf::Term::iri(text);
}

}  // namespace quarn::functions
