#pragma once
// The entries of a directory, read with the C library. libstdc++'s directory_iterator makes
// each entry's path inside a function that may not throw (its constructor and its steps, the
// error_code forms too), so a failed allocation there ends the process; here it is the
// std::bad_alloc of the caller's request.
#include <filesystem>
#include <system_error>

#include <absl/functional/function_ref.h>

namespace quarn::util {

// Calls `visit` with the path of each entry of `directory` (not "." and "..") until it
// returns false. The error that kept the directory from being opened or read to its end (none
// when it was, or when `visit` stopped); throws std::bad_alloc when memory is short for a path.
std::error_code for_each_entry(const std::filesystem::path& directory,
                    absl::FunctionRef<bool(const std::filesystem::path&)> visit);

}  // namespace quarn::util
