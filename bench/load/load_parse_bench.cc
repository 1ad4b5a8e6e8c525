// The parse of Store.load without a store: the load's producer parses the file and its batches
// are handed back as they arrive, as a load hands them back once inserted. Prints one line of JSON: quads, wall and CPU seconds, peak RSS.
//
//   load_parse_bench PATH      (the format from the file's extension, as Store.load takes it)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "cpu_time.h"
#include "io/producer.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"

int main(int argc, char** argv) {
  using namespace quarn;
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_parse_bench PATH\n");
    return 2;
  }
  auto format = io::format_from_path(argv[1]);
  if (!format) {
    std::fprintf(stderr, "no RDF format for %s\n", argv[1]);
    return 2;
  }
  auto input = io::open_rdf_input(argv[1]);
  if (!input) {
    std::fprintf(stderr, "%s\n", input.error().message.c_str());
    return 1;
  }
  double cpu = process_cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  auto held = std::make_shared<io::RdfInput>(std::move(*input));
  io::ProducerThread producer([&](io::ProducerChannel::Sender sender) {
    io::load_producer(std::move(sender), *format, std::move(*held));
  });
  std::size_t quads = 0;
  while (auto message = producer.receive()) {
    if (auto* error = std::get_if<io::RdfParseError>(&*message)) {
      std::fprintf(stderr, "%s\n", error->to_string().c_str());
      return 1;
    }
    auto& batch = std::get<io::QuadBatch>(*message);
    quads += batch.size();
    producer.give_back(std::move(batch));  // as a load does
  }
  if (!producer.finish()) return 1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cpu = process_cpu_seconds() - cpu;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"quads\": %zu, \"seconds\": %.4f, \"cpu\": %.4f, \"max_rss_kb\": %ld}\n", quads,
              seconds, cpu, usage.ru_maxrss);
  return 0;
}
