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

// The compiled pattern (which may be !ok()); nothing when the calling thread's cancel flag
// said stop first.
std::optional<std::unique_ptr<RE2>> compile_cancellable(std::string pattern,
                                                        const RE2::Options& options);

}  // namespace quarn::xsd
