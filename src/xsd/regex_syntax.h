#pragma once
// Where the pieces of an RE2 pattern (its Perl syntax) that stand for characters end, read as
// RE2 reads them: one UTF-8 character, an escape, a class. Shared by the readers of a pattern's
// bounds (xsd/match_bound.h) and of its program (xsd/regex_program.h).
#include <cstddef>
#include <string_view>

namespace quarn::xsd {

// Past the UTF-8 character at `at` (its lead byte and continuation bytes).
std::size_t character_end(std::string_view pattern, std::size_t at);

// Past the escape whose backslash is at `at`: \x{...}, \xhh, \p{...} and \pL, up to three
// octal digits, or the one character after the backslash. npos when it is cut short.
std::size_t escape_end(std::string_view pattern, std::size_t at);

// Past the class whose '[' is at `at`: a ']' first belongs to it, [:name:] is one item, and a
// range's end is one character (never [:name:]). npos when it is not closed.
std::size_t class_end(std::string_view pattern, std::size_t at);

}  // namespace quarn::xsd
