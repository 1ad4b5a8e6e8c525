#include "io/blank_node_labels.h"

#include <cstdint>

namespace quarn::io {

std::string BlankNodeLabels::next() {
  static constexpr char HEX[] = "0123456789abcdef";
  for (;;) {
    std::uint64_t high = random_.next_u64();
    std::uint64_t low = random_.next_u64();
    std::string label;
    label.reserve(32);
    bool started = false;
    for (int i = 31; i >= 0; --i) {
      std::uint64_t word = i >= 16 ? high : low;
      unsigned digit = static_cast<unsigned>((word >> ((i % 16) * 4)) & 0xF);
      if (!started && digit == 0) continue;
      started = true;
      label.push_back(HEX[digit]);
    }
    if (!label.empty() && label[0] >= 'a') return label;
  }
}

}  // namespace quarn::io
