// One load of an RDF file into a persistent store, bulk or plain, with its figures: quads per
// second end to end, the time of each phase of a bulk load, CPU time, peak memory, the peak
// size of the scratch directory and the store's final size. Run by hand (bulk_bench.py
// prepares the data and runs the scenarios):
//
//   bulk_bench STORE_DIR FILE [--plain]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "cpu_time.h"
#include "engine/load/load_file.h"
#include "io/rdf_input.h"
#include "store/rocks/bulk/test_hooks.h"
#include "store/rocks/rocks_storage.h"

namespace {

using Clock = std::chrono::steady_clock;
using quarn::store::rocks::bulk::BulkPhase;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The kernel writes this line as a label, padding, a number in kB and a unit. Cutting the six
// characters of the label leaves text from which stoull skips the padding and stops at the unit,
// so 1234 kB becomes 1234 * 1024 = 1263616 bytes. With no such line the result is 0, which cannot
// raise the sampler's maximum.
std::uint64_t rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bulk_bench STORE_DIR FILE [--plain]\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::string file = argv[2];
  // Bulk is the default: only a third argument of exactly --plain turns it off, and other text
  // there still gives a bulk load.
  bool bulk = !(argc > 3 && std::string(argv[3]) == "--plain");
  auto format = quarn::io::format_from_path(file);
  auto input = quarn::io::open_rdf_input(file);
  auto opened = quarn::store::RocksStorage::open(dir);
  if (!format || !input || !opened) {
    std::fprintf(stderr, "cannot open the store or the file\n");
    return 1;
  }
  quarn::store::RocksStorage& storage = **opened;
  // Taken before the load so that a store which already holds quads reports only what this run
  // added.
  std::uint64_t before = storage.len();

  // The phase hook serves as a clock: the first entry of each phase of the end.
  std::mutex mutex;
  std::map<BulkPhase, Clock::time_point> first_entry;
  quarn::store::rocks::bulk::BulkTestAccess::set_faults(
      storage, [&](BulkPhase phase) -> std::optional<quarn::store::StorageError> {
        std::lock_guard lock(mutex);
        // emplace leaves an existing entry alone, so a phase entered several times keeps its
        // earliest time. The empty optional returned below reports no error to the store.
        first_entry.emplace(phase, Clock::now());
        return std::nullopt;
      });

  // A sampler of the resident size and of the scratch directory.
  std::atomic<bool> done = false;
  std::uint64_t peak_scratch = 0, peak_rss = 0;
  // The two peaks are plain integers that only this thread writes; the main thread reads them
  // after join, which makes that read well defined. A peak that rises and falls within one 50 ms
  // sleep can be missed.
  std::thread sampler([&] {
    while (!done) {
      peak_scratch = std::max(peak_scratch, quarn::store::dir_size(dir / "quarn-ingest"));
      peak_rss = std::max(peak_rss, rss_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  double cpu_start = process_cpu_seconds();
  Clock::time_point start = Clock::now();
  bool ok = true;
  // A refused bulk mode does not stop the run here: the load and the end still happen, and ok
  // turns the result into a failure afterwards.
  if (bulk && !storage.begin_bulk()) ok = false;
  auto count = quarn::engine::load_file(storage, *format, std::move(*input), std::nullopt, false);
  Clock::time_point inserted = Clock::now();
  {
    std::lock_guard lock(mutex);
    first_entry.clear();  // only the end's phases count from here
  }
  if (bulk) {
    auto ended = storage.end_bulk();
    if (!ended) {
      std::fprintf(stderr, "end failed: %s\n", ended.error().to_string().c_str());
      ok = false;
    }
  } else {
    // The flush lies inside the timed span, so a plain load is charged for it just as a bulk load
    // is charged for its end.
    ok = ok && storage.flush().has_value();
  }
  Clock::time_point end = Clock::now();
  double cpu = process_cpu_seconds() - cpu_start;
  // The flag must be set before join, or the sampler would loop for ever. The end time is already
  // taken, so waiting out its last sleep does not count as load time. Joining before the failure
  // return below also matters, because destroying a joinable thread terminates the process.
  done = true;
  sampler.join();
  if (!count || !ok) {
    std::fprintf(stderr, "the load failed\n");
    return 1;
  }

  std::uint64_t quads = storage.len() - before;
  double total = seconds(start, end);
  std::printf("%s load: %llu lines, %llu new quads in %.2f s: %.0f quads/s (lines/s %.0f); "
              "CPU %.1f s\n",
              bulk ? "bulk" : "plain", static_cast<unsigned long long>(*count),
              static_cast<unsigned long long>(quads), total, quads / total, *count / total, cpu);
  if (bulk) {
    // A phase that was never entered borrows the time of its fallback, which makes the interval
    // between them zero. With inserts done at 5 s, Finish at 8 s, no Merge or Ingest and the end
    // at 9 s, the line shows flush join 3, spill join 0, merge 0 and ingest 1.
    auto at = [&](BulkPhase phase, Clock::time_point fallback) {
      auto it = first_entry.find(phase);
      return it == first_entry.end() ? fallback : it->second;
    };
    Clock::time_point joined = at(BulkPhase::Finish, end);
    Clock::time_point merge = at(BulkPhase::Merge, joined);
    Clock::time_point ingest = at(BulkPhase::Ingest, merge);
    std::printf("  phases: parse+insert %.2f s | flush join %.2f s | spill join %.2f s | merge "
                "and last dictionary epoch %.2f s | ingest+recount+flush %.2f s\n",
                seconds(start, inserted), seconds(inserted, joined), seconds(joined, merge),
                seconds(merge, ingest), seconds(ingest, end));
    auto r = storage.last_resolves();
    auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    // Mean time per read is nanos / 1000 / reads, so 4,000,000 ns over 500 reads prints 8.0 us;
    // the test for zero reads below avoids a division by zero.
    double reads = static_cast<double>(r.hits + r.misses);
    std::printf("  spills %llu; %llu dictionary flushes; resolves: %llu hits, %llu misses at "
                "%.1f us [<10us %llu | <50 %llu | <200 %llu | 200+ %llu], %llu skipped, %llu "
                "kept hot\n",
                n(storage.spills()), n(r.flushes), n(r.hits), n(r.misses),
                reads == 0 ? 0.0 : static_cast<double>(r.nanos) / 1000.0 / reads, n(r.buckets[0]),
                n(r.buckets[1]), n(r.buckets[2]), n(r.buckets[3]), n(r.skipped), n(r.retained));
  }
  // Linux gives ru_maxrss in KiB, hence the division by 1048576 for GiB, while the sampled figure
  // is in bytes. The kernel's peak covers the whole life of the process, the sampled one only the
  // time the sampler ran. Disk sizes are in decimal GB.
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak RSS %.2f GiB (sampled %.2f GiB); peak scratch %.2f GB; store size %.2f GB; "
              "%llu quads in the store\n",
              usage.ru_maxrss / 1048576.0, peak_rss / 1073741824.0, peak_scratch / 1e9,
              quarn::store::dir_size(dir) / 1e9, static_cast<unsigned long long>(storage.len()));
  return 0;
}
