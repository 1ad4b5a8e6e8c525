#pragma once
// Compiling an RE2 pattern inside a request that a signal may stop. RE2 compiles a large
// pattern (hundreds of kilobytes, or a counted repetition that multiplies its program) in a
// good part of a second, and cannot stop half-way. So where the calling thread's cancel flag
// ticks (the main thread of Python, which must answer Ctrl-C within 0.1 s), a pattern that may
// compile slowly is compiled on a helper thread while the caller reads its flag: a cancel
// answers at once, and the helper, left to finish alone, drops what it compiled. Everywhere
// else, and for small patterns, RE2 compiles on the calling thread.
#include <memory>
#include <optional>
#include <string>

#include <re2/re2.h>

namespace quarn::xsd {

// Program size from which a pattern may compile slowly (RE2 takes about a microsecond for an
// instruction of a Unicode class): below it, a millisecond or two.
inline constexpr int QUICK_PROGRAM = 2000;

// The compiled pattern (which may be !ok()); nothing when the calling thread's cancel flag
// said stop first. `known_size`, when not negative, is the program size of a compile already
// made of this pattern or of one holding it (a copy with other options, say): a pattern known
// to be smaller than QUICK_PROGRAM compiles on the calling thread.
std::optional<std::unique_ptr<RE2>> compile_cancellable(std::string pattern,
                                                        const RE2::Options& options,
                                                        int known_size = -1);

}  // namespace quarn::xsd
