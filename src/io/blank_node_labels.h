#pragma once
// Labels for blank nodes: fresh ones for nodes the input does not name, and the replacements
// for the input's own labels. Both come from keys drawn from the operating system, so that two
// inputs (or two processes) never share a label.
#include <cstdint>
#include <string>
#include <string_view>

#include "rdf/term.h"
#include "util/random.h"

namespace quarn::io {

// A 128-bit number shown as lowercase hex without leading zeros; its first digit is a-f.
struct FreshLabel {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::string text() const;
};

class BlankNodeLabels {
 public:
  BlankNodeLabels();

  // A random label, never handed out before.
  FreshLabel draw();
  std::string next() { return draw().text(); }

  // The replacement of an input label: the same input label always gives the same label from
  // this object, and labels from another object (another random key) are unrelated to it.
  // A keyed pseudo-random function (SipHash-2-4, 128-bit output) in place of a table of every
  // label seen: the same outcome, in constant memory.
  FreshLabel replace(std::string_view input_label) const;

 private:
  util::Random random_;
  std::uint64_t key0_;
  std::uint64_t key1_;
};

// Replaces every blank node of the quad (inside triple terms too, and the graph name) by its
// replacement from `labels`.
void replace_blank_nodes(rdf::Quad& quad, const BlankNodeLabels& labels);

}  // namespace quarn::io
