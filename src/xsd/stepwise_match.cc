#include "xsd/stepwise_match.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "util/hash_tables.h"
#include "util/utf8.h"

namespace quarn::xsd {
namespace {

// A thread: its instruction, and the bytes still to come of a character of several that it
// waits inside (keeping its place in the order, as it would in RE2's byte automaton).
struct Thread {
  std::uint32_t pc;
  std::uint32_t remaining;
};

// Where a thread of the state after a step comes from: the thread `from` of the state before,
// or a new start (FRESH: no slot set but the match's start); and the slots saves[first, last)
// that it sets to the new position on its way.
constexpr std::uint32_t FRESH = ~std::uint32_t(0);
struct Origin {
  std::uint32_t from;
  std::uint32_t first, last;
};

struct State;

struct Step {
  State* to = nullptr;
  std::vector<Origin> origins;
  std::vector<std::uint32_t> saves;
};

struct State {
  std::vector<Thread> threads;
  // The first thread at Match, or threads.size(): the threads after it could only find a less
  // preferred match, and take no step.
  std::size_t match = 0;
  std::vector<Step*> steps;  // by variant and character class, worked out at first need
};

// What the text around a position is, for the assertions there.
struct Context {
  bool begin = false, end = false;
  bool after_newline = false, after_word = false;
  bool before_newline = false, before_word = false;

  unsigned index() const {
    return unsigned(begin) | unsigned(end) << 1 | unsigned(after_newline) << 2 |
           unsigned(after_word) << 3 | unsigned(before_newline) << 4 |
           unsigned(before_word) << 5;
  }
};

// What follows a position, as far as the assertions ask.
enum class Next : std::uint8_t { Other, End, Newline, Word };

bool word(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool holds(Assertion a, const Context& at) {
  switch (a) {
    case Assertion::BeginText: return at.begin;
    case Assertion::EndText: return at.end;
    case Assertion::BeginLine: return at.begin || at.after_newline;
    case Assertion::EndLine: return at.end || at.before_newline;
    case Assertion::WordBoundary: return at.after_word != at.before_word;
    case Assertion::NotWordBoundary: return at.after_word == at.before_word;
  }
  return false;
}

// A search that has to forget its states and steps after fewer bytes than this per state it met
// works its steps out as it goes for a while: its states are too many to be met again soon.
constexpr std::size_t BYTES_PER_STATE = 10;

// How far a search goes working its steps out before it remembers them again. It starts as
// far as the bytes read while the steps forgotten were remembered, and doubles each time the
// remembering fails again: a search whose states settle after a long start (a counted
// repetition of a class over text it matches: each state one more thread, until the count is
// reached) comes back to look-ups once they have settled, while one whose states never settle
// spends at most about as long remembering as working out.
constexpr std::size_t LEAST_DIRECT_BYTES = 256;

}  // namespace

class StepwiseSearch::Machine {
 public:
  Machine(RegexProgram& program, std::size_t memory)
      : program_(program), memory_most_(memory), mark_(program.code.size(), 0) {
    for (const Instruction& in : program.code) {
      if (in.op == Instruction::Op::Assert && in.assertion != Assertion::BeginText &&
          in.assertion != Assertion::BeginLine) {
        looks_ahead_ = true;
      }
    }
  }

  // As StepwiseSearch's call; with no slots, the position of the first match seen goes to
  // `end` when it is given.
  std::optional<bool> search(std::string_view text, std::size_t from,
                             std::span<std::ptrdiff_t> out, util::CancelCheck& check,
                             std::size_t* end = nullptr) {
    if (!classes_ && !classify(check)) return std::nullopt;
    if (out.size() != slots_) {
      forget();
      direct_left_ = 0;
      slots_ = out.size();
    }
    const std::size_t size = text.size();
    State* state = apply(start(text, from), from);
    bool matched = false;
    for (std::size_t p = from;; ++p) {
      if (state->match < state->threads.size()) {
        if (!slots_) {
          if (end) *end = p;
          return true;
        }
        const std::ptrdiff_t* found = current_.data() + state->match * slots_;
        std::copy(found, found + slots_, out.begin());
        out[1] = std::ptrdiff_t(p);
        matched = true;
      }
      if (p >= size) break;
      std::optional<char32_t> c;
      std::uint32_t length = 1;
      if (static_cast<unsigned char>(text[p]) < 0x80) {
        c = static_cast<unsigned char>(text[p]);
      } else {
        std::size_t after = p;
        c = util::decode_utf8(text, after);
        if (c) length = std::uint32_t(after - p);
      }
      Next next = Next::Other;
      if (looks_ahead_) {
        if (p + 1 == size) {
          next = Next::End;
        } else if (text[p + 1] == '\n') {
          next = Next::Newline;
        } else if (word(static_cast<unsigned char>(text[p + 1]))) {
          next = Next::Word;
        }
      }
      state = apply(step(state, c, length, next, !matched), p + 1);
      ++read_;
      if (matched && state->threads.empty()) break;
      if (check.step()) return std::nullopt;
    }
    return matched;
  }

  std::size_t worked_out() const { return worked_out_; }

 private:
  // The classes of ASCII characters that every atom, and the assertions before a position,
  // tell apart: a step over one character of a class is the step over any. Asking RE2 about
  // each character of each atom, false when `check` said stop first.
  bool classify(util::CancelCheck& check) {
    class_of_.fill(0);
    for (char32_t c = 0; c < 128; ++c) class_of_[c] = c == '\n' ? 1 : word(c) ? 2 : 0;
    unsigned classes = 3;
    auto refine = [&](const std::bitset<128>& member) {
      std::array<int, 512> renumber;
      renumber.fill(-1);
      unsigned count = 0;
      for (std::size_t c = 0; c < 128; ++c) {
        int& to = renumber[2 * class_of_[c] + member[c]];
        if (to < 0) to = int(count++);
        class_of_[c] = std::uint8_t(to);
      }
      classes = count;
    };
    std::bitset<128> literals;
    for (const auto& atom : program_.atoms) {
      if (auto c = atom->literal()) {
        if (*c < 128) literals.set(*c);
        continue;
      }
      std::bitset<128> member;
      for (char32_t c = 0; c < 128; ++c) {
        if (check.step()) return false;
        member[c] = atom->contains(c);
      }
      refine(member);
    }
    for (std::size_t c = 0; c < 128; ++c) {
      if (literals[c]) refine(std::bitset<128>().set(c));
    }
    classes_ = classes;
    return true;
  }

  unsigned variants() const { return looks_ahead_ ? 8 : 2; }

  // The step that starts a search at `from`: the threads of the program's start there.
  Step* start(std::string_view text, std::size_t from) {
    Context at;
    const std::size_t size = text.size();
    at.begin = from == 0;
    at.end = from == size;
    if (from > 0) {
      at.after_newline = text[from - 1] == '\n';
      at.after_word = word(static_cast<unsigned char>(text[from - 1]));
    }
    if (from < size) {
      at.before_newline = text[from] == '\n';
      at.before_word = word(static_cast<unsigned char>(text[from]));
    }
    fit();
    if (direct_left_) return work_out_direct(nullptr, std::nullopt, 0, at, true);
    Step*& known = starts_[at.index()];
    if (!known) known = work_out(nullptr, std::nullopt, 0, at, true);
    return known;
  }

  // The step from `state` over the character `c` (nothing: a byte that starts none) of
  // `length` bytes, to a position followed by `next`, with a new start there when `fresh`.
  Step* step(State*& state, std::optional<char32_t> c, std::uint32_t length, Next next,
             bool fresh) {
    if (direct_left_ && --direct_left_ == 0) {
      read_ = 0;
      state = intern(state->threads, state->match);
    }
    if (!direct_left_) {
      fit(&state);
      if (!direct_left_) return remembered(state, c, length, next, fresh);
    }
    return work_out_direct(state, c, length, after(c, next), fresh);
  }

  // The context of the position after the character `c`, followed by `next`.
  static Context after(std::optional<char32_t> c, Next next) {
    Context at;
    at.end = next == Next::End;
    at.before_newline = next == Next::Newline;
    at.before_word = next == Next::Word;
    at.after_newline = c == U'\n';
    at.after_word = c && word(*c);
    return at;
  }

  Step* remembered(State* state, std::optional<char32_t> c, std::uint32_t length, Next next,
                   bool fresh) {
    const unsigned variant = 2 * unsigned(next) + unsigned(fresh);
    if (c && *c < 128) {
      if (state->steps.empty()) {
        state->steps.assign(variants() * classes_, nullptr);
        memory_ += state->steps.size() * sizeof(Step*);
      }
      Step*& known = state->steps[variant * classes_ + class_of_[*c]];
      if (!known) known = work_out(state, c, length, after(c, next), fresh);
      return known;
    }
    const std::uint32_t key = c ? *c | length << 21 : 0x1FFFFF;
    Step*& known = wide_steps_[{state, key, variant}];
    if (!known) {
      memory_ += sizeof(Step*) + 3 * sizeof(void*);
      known = work_out(state, c, length, after(c, next), fresh);
    }
    return known;
  }

  // The slots of the threads after `step` to a position `q`, from those before it. The two
  // buffers only grow, and two slots (the whole match's, the common case) are copied as such.
  State* apply(const Step* step, std::size_t q) {
    const std::size_t n = slots_;
    if (!n) return step->to;
    const std::size_t need = step->origins.size() * n;
    if (following_.size() < need) following_.resize(need);
    const auto at = std::ptrdiff_t(q);
    const std::ptrdiff_t* before = current_.data();
    const std::uint32_t* saves = step->saves.data();
    std::ptrdiff_t* to = following_.data();
    for (const Origin& o : step->origins) {
      if (n == 2) {
        if (o.from == FRESH) {
          to[0] = at;
          to[1] = -1;
        } else {
          to[0] = before[2 * o.from];
          to[1] = before[2 * o.from + 1];
        }
      } else if (o.from == FRESH) {
        std::fill(to, to + n, -1);
        to[0] = at;
      } else {
        std::copy(before + o.from * n, before + (o.from + 1) * n, to);
      }
      for (std::uint32_t k = o.first; k < o.last; ++k) to[saves[k]] = at;
      to += n;
    }
    std::swap(current_, following_);
    return step->to;
  }

  // A step worked out and remembered, its next state shared with the steps that reach the
  // same threads.
  Step* work_out(const State* state, std::optional<char32_t> c, std::uint32_t length,
                 const Context& at, bool fresh) {
    auto step = std::make_unique<Step>();
    threads_.clear();
    std::size_t match = compute(state, c, length, at, fresh, *step, threads_);
    step->to = intern(threads_, match);
    memory_ += sizeof(Step) + step->origins.size() * sizeof(Origin) +
               step->saves.size() * sizeof(std::uint32_t);
    steps_.push_back(std::move(step));
    return steps_.back().get();
  }

  // A step worked out for this once, into one of two states kept aside.
  Step* work_out_direct(const State* state, std::optional<char32_t> c, std::uint32_t length,
                        const Context& at, bool fresh) {
    State& next = state == &aside_[0] ? aside_[1] : aside_[0];
    next.threads.clear();
    next.match = compute(state, c, length, at, fresh, aside_step_, next.threads);
    aside_step_.to = &next;
    return &aside_step_;
  }

  // The state of `threads`, whose first at Match is `match`.
  State* intern(const std::vector<Thread>& threads, std::size_t match) {
    std::string key(reinterpret_cast<const char*>(threads.data()), threads.size() * sizeof(Thread));
    auto [it, added] = interned_.try_emplace(std::move(key), nullptr);
    if (added) {
      auto state = std::make_unique<State>();
      state->threads = threads;
      state->match = match;
      it->second = state.get();
      states_.push_back(std::move(state));
      memory_ += sizeof(State) + 2 * threads.size() * sizeof(Thread) + 4 * sizeof(void*);
    }
    return it->second;
  }

  // Forgets the states and steps when they take more than their memory; `state`, the one a
  // search is at, is taken into the new start. Past too few bytes per state, the steps are
  // worked out as they come for a stretch (LEAST_DIRECT_BYTES).
  void fit(State** state = nullptr) {
    if (memory_ <= memory_most_) return;
    const bool thrashing = read_ < BYTES_PER_STATE * states_.size();
    if (thrashing) {
      direct_span_ = std::max({read_, 2 * direct_span_, LEAST_DIRECT_BYTES});
      direct_left_ = direct_span_;
    }
    std::vector<Thread> threads;
    std::size_t match = 0;
    if (state) {
      threads = (*state)->threads;
      match = (*state)->match;
    }
    forget();
    if (thrashing) {
      if (state) {
        aside_[0].threads = std::move(threads);
        aside_[0].match = match;
        *state = &aside_[0];
      }
      return;
    }
    if (state) *state = intern(threads, match);
  }

  void forget() {
    starts_.fill(nullptr);
    wide_steps_.clear();
    interned_.clear();
    steps_.clear();
    states_.clear();
    memory_ = 0;
    read_ = 0;
  }

  // The threads after a step from `state` (none: the search's start) over `c`, into `threads`,
  // and the origin of each into `step` (when there are slots to carry), in order of preference:
  // as RE2's program runs them. Answers the first thread at Match, or threads.size().
  std::size_t compute(const State* state, std::optional<char32_t> c, std::uint32_t length,
                      const Context& at, bool fresh, Step& step, std::vector<Thread>& threads) {
    ++worked_out_;
    step.origins.clear();
    step.saves.clear();
    match_ = NO_MATCH;
    if (++generation_ == 0) {  // wrapped: no mark may look current
      std::fill(mark_.begin(), mark_.end(), 0);
      generation_ = 1;
    }
    auto follow = [&](std::uint32_t pc, std::uint32_t bytes, std::uint32_t from) {
      if (bytes > 1) {
        keep({pc, bytes - 1}, from, step, threads);
        return;
      }
      add(pc, from, at, step, threads);
    };
    const std::size_t live = state ? state->match : 0;
    for (std::size_t i = 0; i < live; ++i) {
      const auto [pc, remaining] = state->threads[i];
      if (remaining > 0) {
        follow(pc, remaining, std::uint32_t(i));
        continue;
      }
      const Instruction& in = program_.code[pc];
      if (in.op == Instruction::Op::Byte) {
        follow(in.next, 1, std::uint32_t(i));
      } else if (in.op == Instruction::Op::Character && c &&
                 program_.atoms[in.arg]->contains(*c)) {
        follow(in.next, length, std::uint32_t(i));
      }
    }
    if (fresh) add(0, FRESH, at, step, threads);
    return match_ == NO_MATCH ? threads.size() : match_;
  }

  // Puts a thread at the end of the state being worked out, with its origin and the slots saved
  // on its way.
  void keep(Thread thread, std::uint32_t from, Step& step, std::vector<Thread>& threads) {
    if (match_ == NO_MATCH && thread.remaining == 0 &&
        program_.code[thread.pc].op == Instruction::Op::Match) {
      match_ = threads.size();
    }
    threads.push_back(thread);
    if (!slots_) return;
    auto saved = std::uint32_t(step.saves.size());
    step.saves.insert(step.saves.end(), path_.begin(), path_.end());
    step.origins.push_back({from, saved, std::uint32_t(step.saves.size())});
  }

  // Adds the threads that `pc` leads to without consuming text, in order of preference, each
  // with the slots saved on its way; an instruction reached before in this step is not followed
  // again (the earlier, preferred thread has it).
  void add(std::uint32_t pc, std::uint32_t from, const Context& at, Step& step,
           std::vector<Thread>& threads) {
    Instruction::Op op = program_.code[pc].op;
    if (op == Instruction::Op::Character || op == Instruction::Op::Byte ||
        op == Instruction::Op::Match) {
      if (mark_[pc] != generation_) {
        mark_[pc] = generation_;
        keep({pc, 0}, from, step, threads);
      }
      return;
    }
    stack_.push_back({pc, false});
    while (!stack_.empty()) {
      Work w = stack_.back();
      stack_.pop_back();
      if (w.unsave) {
        path_.pop_back();
        continue;
      }
      if (mark_[w.pc] == generation_) continue;
      mark_[w.pc] = generation_;
      const Instruction& in = program_.code[w.pc];
      switch (in.op) {
        case Instruction::Op::Jump: stack_.push_back({in.arg, false}); break;
        case Instruction::Op::Split:
          stack_.push_back({in.arg, false});
          stack_.push_back({in.next, false});
          break;
        case Instruction::Op::Save:
          if (in.arg < slots_) {
            stack_.push_back({0, true});
            path_.push_back(in.arg);
          }
          stack_.push_back({in.next, false});
          break;
        case Instruction::Op::Assert:
          if (holds(in.assertion, at)) stack_.push_back({in.next, false});
          break;
        default: keep({w.pc, 0}, from, step, threads); break;
      }
    }
  }

  struct Work {
    std::uint32_t pc;
    bool unsave;  // leaves the Save last taken on the way
  };

  RegexProgram& program_;
  bool looks_ahead_ = false;  // an assertion reads the byte after its position
  std::array<std::uint8_t, 128> class_of_{};
  unsigned classes_ = 0;  // none until classify() has run whole
  std::size_t slots_ = 0;  // the slots the steps remembered set

  // The states and steps remembered, the memory they take, and the bytes read since they were
  // last forgotten.
  std::vector<std::unique_ptr<State>> states_;
  std::vector<std::unique_ptr<Step>> steps_;
  util::HashMap<std::string, State*> interned_;
  util::HashMap<std::tuple<const State*, std::uint32_t, unsigned>, Step*> wide_steps_;
  std::array<Step*, 64> starts_{};
  std::size_t memory_most_;
  std::size_t memory_ = 0;
  std::size_t read_ = 0;
  // While positive, steps are worked out as they come, into aside_, for as many more bytes;
  // the length of the last such stretch.
  std::size_t direct_left_ = 0;
  std::size_t direct_span_ = 0;
  std::size_t worked_out_ = 0;  // steps worked out, remembered or not
  State aside_[2];
  Step aside_step_;

  // The slots of the threads at the search's position, and the ones a step fills.
  std::vector<std::ptrdiff_t> current_, following_;

  // Working out a step.
  std::vector<std::uint32_t> mark_;  // generation_ where reached in this step
  std::uint32_t generation_ = 0;
  std::vector<Work> stack_;
  std::vector<std::uint32_t> path_;  // the slots saved on the way to the instruction at hand
  std::vector<Thread> threads_;
  static constexpr std::size_t NO_MATCH = ~std::size_t(0);
  std::size_t match_ = NO_MATCH;  // the first thread at Match in the state worked out
};

StepwiseSearch::StepwiseSearch(RegexProgram& program, std::size_t memory)
    : machine_(std::make_unique<Machine>(program, memory)) {}

StepwiseSearch::~StepwiseSearch() = default;

std::optional<bool> StepwiseSearch::operator()(std::string_view text, std::size_t from,
                                               std::span<std::ptrdiff_t> slots,
                                               util::CancelCheck& check) {
  return machine_->search(text, from, slots, check);
}

std::optional<std::size_t> StepwiseSearch::first_end(std::string_view text, std::size_t from,
                                                     util::CancelCheck& check) {
  std::size_t end = std::string_view::npos;
  if (!machine_->search(text, from, {}, check, &end)) return std::nullopt;
  return end;
}

std::size_t StepwiseSearch::steps_worked_out() const { return machine_->worked_out(); }

}  // namespace quarn::xsd
