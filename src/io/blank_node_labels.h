#pragma once
// Labels for blank nodes that the input does not name: random, from a generator seeded by the
// operating system, so that two inputs (or two processes) never share one.
#include <string>

#include "util/random.h"

namespace quarn::io {

class BlankNodeLabels {
 public:
  // A random 128-bit number in lowercase hex without leading zeros, beginning with a-f.
  std::string next();

 private:
  util::Random random_;
};

}  // namespace quarn::io
