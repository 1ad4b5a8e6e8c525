#pragma once
// A search that reads its cancel flag as it goes: the program of an RE2 pattern
// (xsd/regex_program.h) run over the text byte by byte with all its threads in step, in order
// of preference (leftmost-first, as RE2 matches), so that the time it takes is linear in the
// text and a cancel is seen within a few thousand bytes. The text is UTF-8, as a store's texts
// are (bytes that are not may be read otherwise than RE2 reads them).
//
// The threads at a position, as a list of instructions in order, make a state; a step from a
// state over a character is worked out once and remembered (the next state, and for each of its
// threads the thread it came from and the capture slots it set), so that a text read again
// through states met before costs a look-up and the copy of the slots per byte. The states and
// steps remembered are bounded in memory: past the bound they are forgotten, and a search that
// keeps meeting new states works each step out as it goes for a stretch of the text (as long
// as it took to fill the memory, doubled each time that happens again), then remembers again:
// states that settle after a long start (a large counted repetition) are then looked up.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "util/cancel_flag.h"
#include "xsd/regex_program.h"

namespace quarn::xsd {

// The memory the states and steps remembered may take before they are forgotten.
inline constexpr std::size_t STEPWISE_MEMORY = std::size_t(8) << 20;

class StepwiseSearch {
 public:
  explicit StepwiseSearch(RegexProgram& program, std::size_t memory = STEPWISE_MEMORY);
  ~StepwiseSearch();
  StepwiseSearch(const StepwiseSearch&) = delete;
  StepwiseSearch& operator=(const StepwiseSearch&) = delete;

  // The leftmost match of the program in `text` that starts at `from` or later (what is before
  // `from` is context for ^ and \b). Positions of the capture slots go to `slots` (-1 for a
  // group that took no part; slot 0 and 1 are the whole match); with no slots asked for, the
  // search stops at the first match it sees. True when it matched; nothing when `check` said
  // stop. The steps worked out are kept for the next call.
  std::optional<bool> operator()(std::string_view text, std::size_t from,
                                 std::span<std::ptrdiff_t> slots, util::CancelCheck& check);

  // Where the match that ends first in `text` from `from` on ends, whatever its start (at
  // `from` or later), or std::string_view::npos when there is none; nothing when `check` said
  // stop. It carries no slots: past its start, a step it remembers costs a look-up.
  std::optional<std::size_t> first_end(std::string_view text, std::size_t from,
                                       util::CancelCheck& check);

  // The steps worked out so far, remembered or not: what the searches cost beyond a look-up
  // per byte.
  std::size_t steps_worked_out() const;

 private:
  class Machine;
  std::unique_ptr<Machine> machine_;
};

}  // namespace quarn::xsd
