#pragma once
// Regular-expression matches and replacements that a request's cancel flag can cut short. RE2
// cannot stop a match half-way, and one match over a long text with a large pattern can take a
// second. So a match (or replacement) that may take long (text length times program size past
// LONG_MATCH_COST), with a current cancel flag (util::current_cancel_flag), runs over the text
// in windows of about 20 ms each (paced by their time), overlapping by the longest match the
// pattern can make
// (xsd/match_bound.h), and the flag is read between two windows: every match lies whole in
// some window, so the answer is RE2's over the whole text. A match that only asks whether
// there is one searches with the pattern's existence core, which drops the unbounded
// repetitions at its ends. What has no bound even so (an unbounded repetition inside the
// pattern) runs on a helper thread over copies of the text and the pattern while the calling
// thread watches the flag; a match cut short there is left to end on its own thread. Without a
// current flag, and for short matches, the match runs on the calling thread as usual.
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace quarn::xsd {

// Text bytes times program size from which a match runs on a helper thread: at RE2's slowest
// (its automaton falls back to simulating the program) below a few milliseconds, and the cost
// of the thread (some tens of microseconds) then matters little.
inline constexpr double LONG_MATCH_COST = double(1 << 20) * 16;

// Whether `re` matches somewhere in `text`; nothing when the calling thread's cancel flag said
// stop first.
std::optional<bool> partial_match(std::string_view text, const RE2& re);

struct Replaced {
  std::string text;
  int matches = 0;
};

// `text` with every match of `re` replaced by `rewrite` (RE2's rewrite syntax), and the number
// of matches; nothing when the calling thread's cancel flag said stop first.
std::optional<Replaced> global_replace(std::string_view text, const RE2& re,
                                       std::string_view rewrite);

}  // namespace quarn::xsd
