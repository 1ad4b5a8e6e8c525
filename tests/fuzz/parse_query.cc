// Fuzz target: the SPARQL query parser, and the algebra printer over what it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sparql/algebra/printer.h"
#include "sparql/parser/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarn::sparql;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto query = parse_query(text, "http://example.org/base/")) (void)to_sse(*query);
  return 0;
}
