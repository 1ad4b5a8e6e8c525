#pragma once
// Full Unicode case mapping of UTF-8 text, independent of language (the root locale): one
// character may map to several (ß upper-cases to SS) and lower-casing gives a capital sigma
// at the end of a word the final form ς. ASCII text is mapped byte by byte; other text goes
// straight from UTF-8 to UTF-8 through ICU without building an ICU string object per call.
// Ill-formed UTF-8 reads as if each bad sequence were U+FFFD.
#include <string>
#include <string_view>

namespace quarn::util {

std::string to_upper_case(std::string_view text);
std::string to_lower_case(std::string_view text);

}  // namespace quarn::util
