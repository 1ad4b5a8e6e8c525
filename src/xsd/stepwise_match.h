#pragma once
// A search that reads its cancel flag as it goes: the program of an RE2 pattern
// (xsd/regex_program.h) run over the text byte by byte with all its threads in step, in order
// of preference (leftmost-first, as RE2 matches), so that the time it takes is linear in the
// text and a cancel is seen within a few thousand bytes. The text is UTF-8, as a store's texts
// are (bytes that are not may be read otherwise than RE2 reads them).
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "util/cancel_flag.h"
#include "xsd/regex_program.h"

namespace quarn::xsd {

// The leftmost match of `program` in `text` that starts at `from` or later (what is before
// `from` is context for ^ and \b). Positions of the capture slots go to `slots` (-1 for a group
// that took no part; slot 0 and 1 are the whole match); with no slots asked for, the search
// stops at the first match it sees. True when it matched; nothing when `check` said stop.
std::optional<bool> stepwise_search(RegexProgram& program, std::string_view text,
                                    std::size_t from, std::span<std::ptrdiff_t> slots,
                                    util::CancelCheck& check);

}  // namespace quarn::xsd
