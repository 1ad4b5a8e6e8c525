// Fuzz target: one RDF reader (the syntax is chosen at build time) over arbitrary bytes, every
// quad it gives written back in N-Quads. A reader must end with quads or a parse error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/rdf_reader.h"
#include "rdf/ntriples.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarn;
  io::RdfReader reader(io::RdfFormat::QUARN_FUZZ_FORMAT, "http://example.org/base/doc",
                       /*fresh_blank_nodes=*/false,
                       io::memory_input(std::string(reinterpret_cast<const char*>(data), size)));
  while (true) {
    auto quad = reader.next_quad();
    if (!quad) {
      (void)quad.error().to_string();
      break;
    }
    if (!*quad) break;
    (void)rdf::to_nquads(**quad);
  }
  return 0;
}
