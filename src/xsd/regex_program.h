#pragma once
// A compiled RE2 pattern as a program of our own, for a matcher that can stop half-way
// (xsd/stepwise_match.h). The pattern's text is read with RE2's syntax and compiled the way RE2
// compiles it (its repetitions expanded and its loops laid out alike, alternatives in their
// order of preference), so that a leftmost-first run of the program gives RE2's matches and
// captures. Which characters an atom (a literal, a class, an escape, the dot) matches under the
// flags in force there is asked of RE2 itself, one character at a time and remembered: classes
// and case folding are RE2's exactly.
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "util/hash_tables.h"

namespace quarn::xsd {

// The characters an atom matches, read from RE2 at first need.
class AtomSet {
 public:
  // A literal character matched as itself, with nothing to ask.
  explicit AtomSet(char32_t literal) : literal_(literal) {}
  // What the RE2 pattern `pattern` matches as one whole character.
  explicit AtomSet(std::unique_ptr<RE2> pattern) : pattern_(std::move(pattern)) {}

  // The one character of a literal atom; nothing for an atom that RE2 reads.
  std::optional<char32_t> literal() const {
    if (pattern_) return std::nullopt;
    return literal_;
  }

  bool contains(char32_t c) {
    if (!pattern_) return c == literal_;
    Page& page = c < 256 ? first_ : pages_[c >> 8];
    unsigned at = c & 0xFF;
    if (!page.known[at]) {
      page.known[at] = true;
      page.member[at] = ask(c);
    }
    return page.member[at];
  }

 private:
  struct Page {
    std::bitset<256> known, member;
  };
  bool ask(char32_t c) const;

  char32_t literal_ = 0;
  std::unique_ptr<RE2> pattern_;
  Page first_;
  util::HashMap<char32_t, Page> pages_;
};

// What the text around a position must be for an empty-width instruction to go on.
enum class Assertion : std::uint8_t {
  BeginText,         // ^ and \A
  EndText,           // $ and \z
  BeginLine,         // ^ under m
  EndLine,           // $ under m
  WordBoundary,      // \b (ASCII word characters)
  NotWordBoundary,   // \B
};

struct Instruction {
  enum class Op : std::uint8_t {
    Character,  // one character of the atom `arg`, then next
    Byte,       // any one byte (\C), then next
    Split,      // next first, then `arg`
    Jump,       // to `arg`
    Save,       // capture slot `arg` takes the position
    Assert,     // `assertion` holds here
    Match,
  };
  Op op;
  Assertion assertion = Assertion::BeginText;
  std::uint32_t next = 0;
  std::uint32_t arg = 0;
};

struct RegexProgram {
  std::vector<Instruction> code;  // starts at 0
  std::vector<std::unique_ptr<AtomSet>> atoms;
  int groups = 0;  // capturing groups
};

// The program of `re`; nothing for options the program does not follow (only case sensitivity,
// the dot's new lines and never_capture, whose program still saves its groups' slots, differ
// from RE2's defaults here), when its reading disagrees with
// RE2's (an atom RE2 will not compile alone, another number of groups), or when the calling
// thread's cancel flag said stop (a pattern of hundreds of kilobytes takes a good part of a
// second).
std::optional<RegexProgram> compile_program(const RE2& re);

// The ASCII characters that no instruction of `program` reads, so that no match holds one;
// none for a program that reads any byte (\C).
std::bitset<128> unread_ascii(RegexProgram& program);

}  // namespace quarn::xsd
