#pragma once
// The quoted form in which messages and representations show a user's text.
#include <string>
#include <string_view>

namespace quarn::util {

// The text in double quotes, with \" \\ \t \r \n \0 for those characters and \u{hex} (lower
// case) for other controls, non-printable and combining characters: "./var/db". A byte that
// starts no valid UTF-8 sequence shows as U+FFFD.
std::string debug_string(std::string_view text);

}  // namespace quarn::util
