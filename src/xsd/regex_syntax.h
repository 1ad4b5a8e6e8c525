#pragma once
// Where the pieces of an RE2 pattern (its Perl syntax) that stand for characters end, read as
// RE2 reads them: one UTF-8 character, an escape, a class. Shared by the readers of a pattern's
// bounds (xsd/match_bound.h) and of its program (xsd/regex_program.h).
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quarn::xsd {

// Past the UTF-8 character at `at` (its lead byte and continuation bytes).
std::size_t character_end(std::string_view pattern, std::size_t at);

// Past the escape whose backslash is at `at`: \x{...}, \xhh, \p{...} and \pL, up to three
// octal digits, or the one character after the backslash. npos when it is cut short.
std::size_t escape_end(std::string_view pattern, std::size_t at);

// Past the class whose '[' is at `at`: a ']' first belongs to it, [:name:] is one item, and a
// range's end is one character (never [:name:]). npos when it is not closed.
std::size_t class_end(std::string_view pattern, std::size_t at);

// The bounds of the repetition {n}, {n,} or {n,m} whose '{' is at `at`, as RE2 reads them (no
// leading zero, below 10^8; most -1 for {n,}), with `at` moved past its '}'; nothing when the
// '{' starts no repetition (it is then a character) and `at` is left anywhere.
std::optional<std::pair<int, int>> repetition_bounds(std::string_view pattern, std::size_t& at);

// A reader's place in a pattern, and whether the reading has failed.
class PatternCursor {
 protected:
  explicit PatternCursor(std::string_view pattern) : p_(pattern) {}

  bool at_end() const { return pos_ >= p_.size(); }
  bool next_is(char c) const { return !at_end() && p_[pos_] == c; }
  // Moves past a piece that ends at `end` (npos: malformed, and the reading fails).
  void advance(std::size_t end) {
    if (end == std::string_view::npos) {
      ok_ = false;
      end = p_.size();
    }
    pos_ = end;
  }

  std::string_view p_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace quarn::xsd
