#include "xsd/regex_program.h"

#include <string_view>

#include "util/cancel_flag.h"
#include "util/hash_tables.h"
#include "util/utf8.h"
#include "xsd/regex_syntax.h"

namespace quarn::xsd {

bool AtomSet::ask(char32_t c) const {
  std::string one;
  util::append_utf8(one, c);
  return RE2::FullMatch(one, *pattern_);
}

namespace {

// The flags in force at a point of the pattern.
constexpr unsigned FOLD = 1, DOT_NL = 2, MULTI_LINE = 4, UNGREEDY = 8;

struct Node {
  enum class Kind { Empty, Atom, Byte, Assert, Concat, Alternate, Capture, Repeat };
  Kind kind = Kind::Empty;
  std::uint32_t atom = 0;
  Assertion assertion = Assertion::BeginText;
  int group = 0;
  int least = 0, most = 0;  // most -1: unbounded
  bool greedy = true;
  std::vector<Node> children;

  bool nullable() const {
    switch (kind) {
      case Kind::Atom:
      case Kind::Byte: return false;
      case Kind::Concat:
        for (const Node& c : children) if (!c.nullable()) return false;
        return true;
      case Kind::Alternate:
        for (const Node& c : children) if (c.nullable()) return true;
        return false;
      case Kind::Capture: return children[0].nullable();
      case Kind::Repeat: return least == 0 || children[0].nullable();
      default: return true;
    }
  }
};

// Reads a pattern that RE2 accepted with its (Perl) syntax into a tree; fails on what it cannot
// place, so that a disagreement with RE2 refuses the pattern rather than answering otherwise.
// A cancel (`check`) fails it too.
class Reader : PatternCursor {
 public:
  Reader(std::string_view pattern, RegexProgram& program, util::CancelCheck& check)
      : PatternCursor(pattern), program_(program), check_(check) {}

  std::optional<Node> read(unsigned flags) {
    Node whole = alternation(flags);
    if (!ok_ || pos_ != p_.size()) return std::nullopt;
    return whole;
  }

 private:
  Node alternation(unsigned& flags) {
    Node alt{.kind = Node::Kind::Alternate};
    while (ok_) {
      alt.children.push_back(sequence(flags));
      if (!next_is('|')) break;
      ++pos_;
    }
    if (alt.children.size() == 1) return std::move(alt.children[0]);
    return alt;
  }

  Node sequence(unsigned& flags) {
    Node seq{.kind = Node::Kind::Concat};
    while (ok_ && !at_end() && p_[pos_] != '|' && p_[pos_] != ')') {
      if (check_.step()) {
        ok_ = false;
        break;
      }
      char c = p_[pos_];
      if (c == '*' || c == '+' || c == '?' || (c == '{' && repetition_ahead())) {
        if (seq.children.empty()) {
          ok_ = false;
          break;
        }
        repeat(seq.children.back(), flags);
      } else if (c == '\\' && pos_ + 1 < p_.size() && p_[pos_ + 1] == 'Q') {
        pos_ += 2;
        while (!at_end() && p_.substr(pos_, 2) != "\\E") {
          std::size_t end = character_end(p_, pos_);
          seq.children.push_back(literal(p_.substr(pos_, end - pos_), flags));
          pos_ = end;
        }
        if (!at_end()) pos_ += 2;
      } else if (c == '(') {
        if (auto group = this->group(flags)) seq.children.push_back(std::move(*group));
      } else {
        seq.children.push_back(item(flags));
      }
    }
    if (seq.children.size() == 1) return std::move(seq.children[0]);
    return seq;
  }

  // A group, or nothing for a (?flags) that sets the flags of what follows in this group.
  std::optional<Node> group(unsigned& flags) {
    ++pos_;  // (
    unsigned inner = flags;
    int capture = 0;
    if (p_.substr(pos_, 3) == "?P<") {
      std::size_t close = p_.find('>', pos_);
      if (close == std::string_view::npos) return fail();
      pos_ = close + 1;
      capture = ++program_.groups;
    } else if (next_is('?')) {
      ++pos_;
      bool negated = false;
      for (; !at_end() && p_[pos_] != ':' && p_[pos_] != ')'; ++pos_) {
        unsigned bit = 0;
        switch (p_[pos_]) {
          case 'i': bit = FOLD; break;
          case 's': bit = DOT_NL; break;
          case 'm': bit = MULTI_LINE; break;
          case 'U': bit = UNGREEDY; break;
          case '-': negated = true; continue;
          default: return fail();
        }
        inner = negated ? inner & ~bit : inner | bit;
      }
      if (at_end()) return fail();
      if (p_[pos_++] == ')') {
        flags = inner;
        return std::nullopt;
      }
    } else {
      capture = ++program_.groups;
    }
    Node body = alternation(inner);
    if (!next_is(')')) return fail();
    ++pos_;
    if (!capture) return body;
    Node node{.kind = Node::Kind::Capture, .group = capture};
    node.children.push_back(std::move(body));
    return node;
  }

  std::optional<Node> fail() {
    ok_ = false;
    return std::nullopt;
  }

  // One atom or assertion.
  Node item(unsigned flags) {
    std::size_t begin = pos_;
    char c = p_[pos_];
    if (c == '^' || c == '$') {
      ++pos_;
      bool multi = flags & MULTI_LINE;
      return assertion(c == '^' ? (multi ? Assertion::BeginLine : Assertion::BeginText)
                                : (multi ? Assertion::EndLine : Assertion::EndText));
    }
    if (c == '[') {
      advance(class_end(p_, pos_));
    } else if (c == '\\') {
      if (pos_ + 1 >= p_.size()) {
        ok_ = false;
        return {};
      }
      switch (p_[pos_ + 1]) {
        case 'A': pos_ += 2; return assertion(Assertion::BeginText);
        case 'z': pos_ += 2; return assertion(Assertion::EndText);
        case 'b': pos_ += 2; return assertion(Assertion::WordBoundary);
        case 'B': pos_ += 2; return assertion(Assertion::NotWordBoundary);
        case 'C': pos_ += 2; return Node{.kind = Node::Kind::Byte};
        default: advance(escape_end(p_, pos_)); break;
      }
    } else if (c == '.') {
      ++pos_;
    } else {
      pos_ = character_end(p_, pos_);
      return literal(p_.substr(begin, pos_ - begin), flags);
    }
    return atom(p_.substr(begin, pos_ - begin), flags);
  }

  static Node assertion(Assertion a) { return Node{.kind = Node::Kind::Assert, .assertion = a}; }

  // A character of the pattern as itself; through RE2 under i, and for what UTF-8 text cannot
  // hold (RE2 reads an encoded surrogate as a character).
  Node literal(std::string_view character, unsigned flags) {
    std::size_t at = 0;
    auto c = util::decode_utf8(character, at);
    if ((flags & FOLD) || !c) return atom(RE2::QuoteMeta(character), flags);
    program_.atoms.push_back(std::make_unique<AtomSet>(*c));
    return Node{.kind = Node::Kind::Atom, .atom = std::uint32_t(program_.atoms.size() - 1)};
  }

  // An atom that RE2 reads: compiled alone under the flags in force, shared by its copies.
  Node atom(std::string_view text, unsigned flags) {
    std::string pattern = "(?";
    if (flags & FOLD) pattern += 'i';
    if (flags & DOT_NL) pattern += 's';
    pattern += ':';
    pattern.append(text);
    pattern += ')';
    auto [it, added] = atom_index_.try_emplace(pattern, std::uint32_t(program_.atoms.size()));
    if (added) {
      RE2::Options options;
      options.set_log_errors(false);
      auto re = std::make_unique<RE2>(pattern, options);
      if (!re->ok() || re->NumberOfCapturingGroups() != 0) {
        ok_ = false;
        return {};
      }
      program_.atoms.push_back(std::make_unique<AtomSet>(std::move(re)));
    }
    return Node{.kind = Node::Kind::Atom, .atom = it->second};
  }

  bool repetition_ahead() const {
    std::size_t at = pos_;
    return repetition_bounds(p_, at).has_value();
  }

  void repeat(Node& operand, unsigned flags) {
    int least = 0, most = -1;
    if (p_[pos_] == '{') {
      auto bounds = repetition_bounds(p_, pos_);
      least = bounds->first;
      most = bounds->second;
    } else {
      char c = p_[pos_++];
      least = c == '+' ? 1 : 0;
      most = c == '?' ? 1 : -1;
    }
    bool lazy = next_is('?');
    if (lazy) ++pos_;
    bool greedy = ((flags & UNGREEDY) != 0) == lazy;
    // RE2 merges a repetition of a repetition (x** is x*, x?+ is x*): laid out unmerged, the
    // loops give the same matches, since a thread that comes round to an instruction already
    // reached at its position is dropped either way.
    Node node{.kind = Node::Kind::Repeat, .least = least, .most = most, .greedy = greedy};
    node.children.push_back(std::move(operand));
    operand = std::move(node);
  }

  RegexProgram& program_;
  util::CancelCheck& check_;
  util::HashMap<std::string, std::uint32_t> atom_index_;
};

// Lays a tree out as instructions the way RE2 compiles it (after its simplification of
// repetitions): x{n,m} as n copies of x and then m-n nested optional copies, x{n,} as n-1
// copies and x+, and x* of an x that can match nothing as (x+)?. A cancel (`check`) stops it
// half-way.
class Compiler {
 public:
  Compiler(std::vector<Instruction>& code, util::CancelCheck& check) : code_(code), check_(check) {}

  void emit(const Node& node) {
    using K = Node::Kind;
    if (check_.stop_step()) return;
    switch (node.kind) {
      case K::Empty: return;
      case K::Atom: add({.op = Instruction::Op::Character, .arg = node.atom}); return;
      case K::Byte: add({.op = Instruction::Op::Byte}); return;
      case K::Assert: add({.op = Instruction::Op::Assert, .assertion = node.assertion}); return;
      case K::Concat:
        for (const Node& c : node.children) emit(c);
        return;
      case K::Alternate: alternate(node.children); return;
      case K::Capture:
        add({.op = Instruction::Op::Save, .arg = std::uint32_t(2 * node.group)});
        emit(node.children[0]);
        add({.op = Instruction::Op::Save, .arg = std::uint32_t(2 * node.group + 1)});
        return;
      case K::Repeat: repeat(node); return;
    }
  }

 private:
  std::uint32_t here() const { return std::uint32_t(code_.size()); }
  std::uint32_t add(Instruction i) {
    i.next = here() + 1;
    code_.push_back(i);
    return here() - 1;
  }

  void alternate(const std::vector<Node>& choices) {
    std::vector<std::uint32_t> jumps;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (i + 1 == choices.size()) {
        emit(choices[i]);
        break;
      }
      std::uint32_t split = add({.op = Instruction::Op::Split});
      emit(choices[i]);
      jumps.push_back(add({.op = Instruction::Op::Jump}));
      code_[split].arg = here();
    }
    for (std::uint32_t j : jumps) code_[j].arg = here();
  }

  // A split whose ways skip_to() sets: the code that follows it first (greedy) or last.
  std::uint32_t split() { return add({.op = Instruction::Op::Split}); }
  void skip_to(std::uint32_t split, bool greedy, std::uint32_t target) {
    if (greedy) {
      code_[split].arg = target;
    } else {
      code_[split].arg = code_[split].next;
      code_[split].next = target;
    }
  }

  void optional(const Node& x, bool greedy) {
    std::uint32_t s = split();
    emit(x);
    skip_to(s, greedy, here());
  }

  void plus(const Node& x, bool greedy) {
    std::uint32_t loop = here();
    emit(x);
    std::uint32_t s = split();
    // the preferred way of a greedy loop goes back, of a lazy one on
    code_[s].next = greedy ? loop : here();
    code_[s].arg = greedy ? here() : loop;
  }

  void star(const Node& x, bool greedy) {
    if (x.nullable()) {
      std::uint32_t s = split();
      plus(x, greedy);
      skip_to(s, greedy, here());
      return;
    }
    std::uint32_t loop = split();
    emit(x);
    add({.op = Instruction::Op::Jump, .arg = loop});
    skip_to(loop, greedy, here());
  }

  void repeat(const Node& node) {
    const Node& x = node.children[0];
    if (node.most == -1) {
      if (node.least == 0) return star(x, node.greedy);
      for (int i = 1; i < node.least; ++i) emit(x);
      return plus(x, node.greedy);
    }
    for (int i = 0; i < node.least; ++i) emit(x);
    std::vector<std::uint32_t> splits;
    for (int i = node.least; i < node.most; ++i) {
      splits.push_back(split());
      emit(x);
    }
    for (std::uint32_t s : splits) skip_to(s, node.greedy, here());
  }

  std::vector<Instruction>& code_;
  util::CancelCheck& check_;
};

}  // namespace

std::optional<RegexProgram> compile_program(const RE2& re) {
  const RE2::Options& o = re.options();
  RE2::Options plain;
  if (o.encoding() != plain.encoding() || o.posix_syntax() || o.longest_match() ||
      o.literal() || o.never_nl()) {
    return std::nullopt;
  }
  RegexProgram program;
  util::CancelCheck check(util::current_cancel_flag());
  unsigned flags = (o.case_sensitive() ? 0u : FOLD) | (o.dot_nl() ? DOT_NL : 0u);
  auto tree = Reader(re.pattern(), program, check).read(flags);
  // Under never_capture RE2 counts no group; the program's groups then save slots that a
  // search of the whole match alone (two slots) never asks for.
  if (!tree || (!o.never_capture() && program.groups != re.NumberOfCapturingGroups())) {
    return std::nullopt;
  }
  Compiler(program.code, check).emit(*tree);
  if (check.stopped()) return std::nullopt;
  program.code.push_back({.op = Instruction::Op::Match});
  return program;
}

std::bitset<128> unread_ascii(RegexProgram& program) {
  for (const Instruction& in : program.code) {
    if (in.op == Instruction::Op::Byte) return {};
  }
  std::bitset<128> read;
  for (const auto& atom : program.atoms) {
    if (read.all()) break;
    if (auto c = atom->literal()) {
      if (*c < 128) read.set(*c);
      continue;
    }
    for (char32_t c = 0; c < 128; ++c) {
      if (!read[c] && atom->contains(c)) read.set(c);
    }
  }
  return ~read;
}

}  // namespace quarn::xsd
