#include "util/malloc_report.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace quarn::util {
namespace {

// malloc_info's report, in a buffer of malloc's own; empty when it cannot report.
struct Report {
  Report() {
    FILE* out = ::open_memstream(&text, &size);
    if (!out) return;
    const bool written = ::malloc_info(0, out) == 0;
    std::fclose(out);
    if (!written) size = 0;
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report() { std::free(text); }
  std::string_view view() const { return {text, text ? size : 0}; }

  char* text = nullptr;
  std::size_t size = 0;
};

// The number after `name="` in `element`, 0 when there is none.
std::size_t attribute(std::string_view element, std::string_view name) {
  const std::size_t at = element.find(name);
  std::size_t value = 0;
  if (at == std::string_view::npos) return 0;
  const std::string_view rest = element.substr(at + name.size());
  std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return value;
}

}  // namespace

std::size_t malloc_arenas() {
  const Report report;
  if (report.view().empty()) return SIZE_MAX;
  std::size_t arenas = 0;
  for (std::string_view text = report.view();;) {
    const std::size_t at = text.find("<heap nr=");
    if (at == std::string_view::npos) break;
    ++arenas;
    text.remove_prefix(at + 1);
  }
  return arenas;
}

void main_arena_free(std::span<const std::size_t> least, std::span<std::size_t> free) {
  std::fill(free.begin(), free.end(), 0);
  const Report report;
  std::string_view text = report.view();
  // The main arena, the first heap of the report: its bins' <size> and <unsorted> elements,
  // each a range of chunk sizes ("from", "to") with their number and summed size ("total"),
  // then the free bytes of its fast bins ("fast") and of its other bins with its top chunk
  // ("rest").
  const std::size_t begin = text.find("<heap nr=\"0\">");
  if (begin == std::string_view::npos) return;
  text.remove_prefix(begin);
  text = text.substr(0, text.find("</heap>"));
  std::size_t binned = 0;
  std::size_t fast = 0;
  std::size_t rest = 0;
  for (std::size_t at = text.find('<', 1); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    const std::string_view element = text.substr(at, text.find('>', at) - at);
    if (element.starts_with("<size ") || element.starts_with("<unsorted ")) {
      const std::size_t total = attribute(element, "total=\"");
      const std::size_t smallest = attribute(element, "from=\"");
      const std::size_t largest = attribute(element, "to=\"");
      const std::size_t count = attribute(element, "count=\"");
      binned += total;
      for (std::size_t i = 0; i < least.size(); ++i) {
        if (smallest >= least[i]) {
          free[i] += total;
        } else if (largest >= least[i]) {
          // A range across the size: its chunks below it (all but the largest, at most) hold
          // less than it each.
          const std::size_t below = (count - 1) * least[i];
          free[i] += std::max(largest, total > below ? total - below : 0);
        }
      }
    } else if (element.starts_with("<total type=\"fast\"")) {
      fast = attribute(element, "size=\"");
    } else if (element.starts_with("<total type=\"rest\"")) {
      rest = attribute(element, "size=\"");
    }
  }
  // The top chunk, where the heap grows: what "rest" holds beyond the bins.
  const std::size_t top = rest + fast > binned ? rest + fast - binned : 0;
  for (std::size_t i = 0; i < least.size(); ++i) {
    if (top >= least[i]) free[i] += top;
  }
}

}  // namespace quarn::util
