// Fuzz target: N-Triples or N-Quads read in chunks on worker threads against one parser reading
// the same bytes. Both must give the same quads in the same order and end the same way (the
// same error, at the same place): the batches a load keeps follow from that. The first three
// bytes choose the chunk size (1 to 64 bytes, so that chunks end everywhere), the worker count
// (1 to 3) and the syntax (N-Quads when odd); the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/batch_sender.h"
#include "io/blank_node_labels.h"
#include "io/line_producer.h"
#include "io/quad_parser.h"
#include "rdf/ntriples.h"

namespace {

using namespace quarn;

// Writes down every quad, then the end or the error.
class Transcript final : public io::QuadSink {
 public:
  bool add(rdf::Quad&& quad) override {
    text += rdf::to_nquads(quad) + "\n";
    return true;
  }
  void finish() override { text += "end\n"; }
  void fail(io::RdfParseError error) override { text += "error: " + error.to_string() + "\n"; }

  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t chunk_bytes = 1 + data[0] % 64;
  std::size_t workers = 1 + data[1] % 3;
  bool quads = data[2] % 2 == 1;
  std::string document(reinterpret_cast<const char*>(data) + 3, size - 3);
  io::BlankNodeLabels labels;
  Transcript apart;
  io::send_lines_in_parallel(apart, io::without_byte_order_mark(io::memory_input(document)), quads,
                             labels, workers, chunk_bytes);
  Transcript whole;
  auto parser = io::make_line_parser(io::without_byte_order_mark(io::memory_input(document)), quads);
  for (;;) {
    auto quad = parser->next_quad();
    if (!quad) {
      whole.fail(std::move(quad).error());
      break;
    }
    if (!*quad) {
      whole.finish();
      break;
    }
    io::replace_blank_nodes(**quad, labels);
    whole.add(std::move(**quad));
  }
  if (apart.text != whole.text) {
    std::fprintf(stderr, "in chunks of %zu on %zu workers:\n%s\none parser:\n%s\n", chunk_bytes,
                 workers, apart.text.c_str(), whole.text.c_str());
    std::abort();
  }
  return 0;
}
