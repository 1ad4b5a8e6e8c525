#include "xsd/stepwise_match.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "util/utf8.h"

namespace quarn::xsd {
namespace {

// The threads at one position of the text, in order of preference, each with its capture
// slots. A thread inside a character of several bytes waits there (`remaining` bytes to go)
// and keeps its place in the order, as it would in RE2's byte automaton.
class ThreadList {
 public:
  struct Entry {
    std::uint32_t pc;
    std::uint32_t remaining;
  };

  ThreadList(std::size_t code_size, std::size_t slots) : mark_(code_size, 0), slots_(slots) {}

  std::size_t size() const { return entries_.size(); }
  const Entry& entry(std::size_t i) const { return entries_[i]; }
  const std::ptrdiff_t* slots(std::size_t i) const { return caps_.data() + i * slots_; }

  // Whether `pc` was reached here already; marks it reached.
  bool reached(std::uint32_t pc) {
    if (mark_[pc] == generation_) return true;
    mark_[pc] = generation_;
    return false;
  }
  void push(std::uint32_t pc, std::uint32_t remaining, const std::ptrdiff_t* slots) {
    entries_.push_back({pc, remaining});
    caps_.insert(caps_.end(), slots, slots + slots_);
  }
  void clear() {
    entries_.clear();
    caps_.clear();
    if (++generation_ == 0) {  // wrapped: no mark may look current
      std::fill(mark_.begin(), mark_.end(), 0);
      generation_ = 1;
    }
  }

 private:
  std::vector<std::uint32_t> mark_;  // generation_ where reached at this position
  std::uint32_t generation_ = 1;
  std::vector<Entry> entries_;
  std::vector<std::ptrdiff_t> caps_;
  std::size_t slots_;
};

class Search {
 public:
  Search(RegexProgram& program, std::string_view text, std::size_t slots)
      : program_(program), text_(text), slots_(slots), work_(slots),
        current_(program.code.size(), slots), next_(program.code.size(), slots) {}

  std::optional<bool> run(std::size_t from, std::span<std::ptrdiff_t> out,
                          util::CancelCheck& check) {
    const std::size_t size = text_.size();
    bool matched = false;
    for (std::size_t p = from;; ++p) {
      if (!matched) {
        std::fill(work_.begin(), work_.end(), -1);
        if (slots_) work_[0] = std::ptrdiff_t(p);
        add(current_, 0, p);
      }
      std::optional<char32_t> c;
      std::uint32_t length = 1;
      if (p < size && static_cast<unsigned char>(text_[p]) < 0x80) {
        c = static_cast<unsigned char>(text_[p]);
      } else if (p < size) {
        std::size_t after = p;
        c = util::decode_utf8(text_, after);
        if (c) length = std::uint32_t(after - p);
      }
      for (std::size_t i = 0; i < current_.size(); ++i) {
        const auto [pc, remaining] = current_.entry(i);
        const std::ptrdiff_t* slots = current_.slots(i);
        if (remaining > 0) {
          follow(pc, remaining, p, slots);
          continue;
        }
        const Instruction& in = program_.code[pc];
        if (in.op == Instruction::Op::Match) {
          if (!slots_) return true;
          std::copy(slots, slots + slots_, out.begin());
          out[1] = std::ptrdiff_t(p);
          matched = true;
          break;  // the threads after this one could only find a less preferred match
        }
        if (in.op == Instruction::Op::Byte && p < size) {
          follow(in.next, 1, p, slots);
        } else if (in.op == Instruction::Op::Character && c &&
                   program_.atoms[in.arg]->contains(*c)) {
          follow(in.next, length, p, slots);
        }
      }
      std::swap(current_, next_);
      next_.clear();
      if (p >= size || (matched && current_.size() == 0)) break;
      if (check.step()) return std::nullopt;
    }
    return matched;
  }

 private:
  // A thread at `p` whose next `bytes` bytes are consumed, going on to `pc` after them.
  void follow(std::uint32_t pc, std::uint32_t bytes, std::size_t p, const std::ptrdiff_t* slots) {
    if (bytes > 1) {
      next_.push(pc, bytes - 1, slots);
      return;
    }
    std::copy(slots, slots + slots_, work_.begin());
    add(next_, pc, p + 1);
  }

  bool word(std::size_t i) const {
    if (i >= text_.size()) return false;
    unsigned char b = static_cast<unsigned char>(text_[i]);
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
  }

  bool holds(Assertion a, std::size_t p) const {
    switch (a) {
      case Assertion::BeginText: return p == 0;
      case Assertion::EndText: return p == text_.size();
      case Assertion::BeginLine: return p == 0 || text_[p - 1] == '\n';
      case Assertion::EndLine: return p == text_.size() || text_[p] == '\n';
      case Assertion::WordBoundary: return (p > 0 && word(p - 1)) != word(p);
      case Assertion::NotWordBoundary: return (p > 0 && word(p - 1)) == word(p);
    }
    return false;
  }

  // Adds the threads that `pc` leads to at position `p` without consuming text, in order of
  // preference, with the slots in work_; an instruction reached here before is not followed
  // again (the earlier, preferred thread has it).
  void add(ThreadList& list, std::uint32_t pc, std::size_t p) {
    Instruction::Op op = program_.code[pc].op;
    if (op == Instruction::Op::Character || op == Instruction::Op::Byte ||
        op == Instruction::Op::Match) {
      if (!list.reached(pc)) list.push(pc, 0, work_.data());
      return;
    }
    stack_.push_back({pc, -1, 0});
    while (!stack_.empty()) {
      Step s = stack_.back();
      stack_.pop_back();
      if (s.restore_slot >= 0) {
        work_[std::size_t(s.restore_slot)] = s.value;
        continue;
      }
      if (list.reached(s.pc)) continue;
      const Instruction& in = program_.code[s.pc];
      switch (in.op) {
        case Instruction::Op::Jump: stack_.push_back({in.arg, -1, 0}); break;
        case Instruction::Op::Split:
          stack_.push_back({in.arg, -1, 0});
          stack_.push_back({in.next, -1, 0});
          break;
        case Instruction::Op::Save:
          if (in.arg < slots_) {
            stack_.push_back({0, in.arg, work_[in.arg]});
            work_[in.arg] = std::ptrdiff_t(p);
          }
          stack_.push_back({in.next, -1, 0});
          break;
        case Instruction::Op::Assert:
          if (holds(in.assertion, p)) stack_.push_back({in.next, -1, 0});
          break;
        default: list.push(s.pc, 0, work_.data()); break;
      }
    }
  }

  struct Step {
    std::uint32_t pc;
    std::int64_t restore_slot;  // >= 0: put `value` back into this slot
    std::ptrdiff_t value;
  };

  RegexProgram& program_;
  std::string_view text_;
  std::size_t slots_;
  std::vector<std::ptrdiff_t> work_;
  ThreadList current_, next_;
  std::vector<Step> stack_;
};

}  // namespace

std::optional<bool> stepwise_search(RegexProgram& program, std::string_view text,
                                    std::size_t from, std::span<std::ptrdiff_t> slots,
                                    util::CancelCheck& check) {
  return Search(program, text, slots.size()).run(from, slots, check);
}

}  // namespace quarn::xsd
