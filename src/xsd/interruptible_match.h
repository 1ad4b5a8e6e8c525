#pragma once
// Regular-expression matches and replacements that a request's cancel flag can cut short. RE2
// cannot stop a match half-way, and one match over a long text with a large pattern can take
// seconds. So a match (or replacement) that may take long (text length times program size past
// LONG_MATCH_COST) runs over the text in windows, paced by their time (about 20 ms each, growing while RE2 runs them quickly), and
// the flag is read between two windows. A window ends where every match that starts in it
// ends inside it: past the longest match the pattern can make (xsd/match_bound.h), with the
// next window overlapping by that much, or at a character that no match of the pattern holds
// (a line end, for a pattern whose every part stops at one). So the answer is RE2's over the
// whole text. A match that only asks whether there is one searches with the pattern's
// existence core, which drops the unbounded repetitions at its ends. Where no window reaches
// (an unbounded repetition inside the pattern, and no character it leaves out near), RE2 runs
// over the rest of the text only where RE2's time over pieces of it says it ends within a few
// tens of milliseconds; otherwise the pattern's own program (xsd/stepwise_match.h), which gives
// RE2's answers and reads the flag as it goes. The program answers too once RE2 runs the windows
// no quicker than by simulating the pattern: RE2 starts each window in the first state of its
// automaton, and when the states a pattern goes through from there do not fit its memory (a
// large counted repetition, `[ab]{1000}c` over a text of a and b), it builds them again in every
// window where one run over the whole text builds them once, while the program runs on from
// state to state. Everything runs on the calling thread, and the same way on every thread: only
// a thread with a current cancel flag (util::current_cancel_flag) reads it, so that a query
// costs the same on a thread where no cancel can arrive. For short matches RE2 runs as usual; a
// replacement there still finds its matches one by one, reading the flag between two, since a
// text may hold millions of them.
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace quarn::xsd {

// Text bytes times program size from which a match may take long: below it, RE2's automaton
// runs over a text in a few milliseconds; where the automaton runs out of memory and RE2
// simulates the program instead, about 10 ns a unit, up to a tenth of a second or two.
inline constexpr double LONG_MATCH_COST = double(1 << 20) * 16;

// Whether `re` matches somewhere in `text`; nothing when the calling thread's cancel flag said
// stop first.
std::optional<bool> partial_match(std::string_view text, const RE2& re);

struct Replaced {
  std::string text;
  int matches = 0;
  bool too_long = false;  // the result would pass the limit: none was built (text is empty)
};

// `text` with every match of `re` replaced by `rewrite` (RE2's rewrite syntax), and the number
// of matches; too_long, without building more of it than `limit` bytes, when the result has
// more; nothing when the calling thread's cancel flag said stop first.
std::optional<Replaced> global_replace(std::string_view text, const RE2& re, std::string_view rewrite,
                                       std::size_t limit = std::string::npos);

}  // namespace quarn::xsd
