#include "xsd/interruptible_match.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "util/cancel_flag.h"
#include "util/utf8.h"
#include "xsd/match_bound.h"
#include "xsd/pattern_compile.h"
#include "xsd/regex_program.h"
#include "xsd/stepwise_match.h"

namespace quarn::xsd {
namespace {

bool long_match(std::string_view text, const RE2& re) {
  return static_cast<double>(text.size()) * re.ProgramSize() >= LONG_MATCH_COST;
}

// Text bytes times program size of one window at first: at RE2's slowest (simulating the
// program letter by letter) about 10 ms here, so that a flag read between two windows stops a
// match well within the 0.1 s a signal is answered in. Windows then grow while RE2 runs them
// quickly (its automaton reads a byte in a few nanoseconds whatever the program).
constexpr double WINDOW_COST = LONG_MATCH_COST / 8;
// The most a first window may cost, its overlap included: four windows at RE2's slowest.
constexpr double FIRST_WINDOW_MOST = 4 * WINDOW_COST;

// The step of the windows, kept so that one window takes about WINDOW_TIME whatever the
// machine's load and RE2's speed on the pattern: halved (down to the first step) after a
// slower window, doubled after a much quicker one.
class Pacer {
 public:
  static constexpr std::chrono::milliseconds WINDOW_TIME{20};

  explicit Pacer(std::size_t step) : step_(step), least_(step) {}
  std::size_t step() const { return step_; }
  // Called before the first window of a search.
  void restart() { last_ = std::chrono::steady_clock::now(); }
  // Called after each window.
  void paced() {
    auto now = std::chrono::steady_clock::now();
    auto took = now - last_;
    last_ = now;
    const bool quick = took < WINDOW_TIME / 4;
    slow_at_least_ = !quick && step_ == least_ ? slow_at_least_ + 1 : 0;
    if (took > WINDOW_TIME && step_ / 2 >= least_) step_ /= 2;
    if (quick && step_ < MOST) step_ *= 2;
  }
  // Whether RE2 ran the last windows, at the first step, no quicker than by simulating the
  // program: the first window builds the states of RE2's automaton, a second as slow shows
  // that it cannot keep them.
  bool stalled() const { return slow_at_least_ >= 2; }

 private:
  static constexpr std::size_t MOST = std::size_t(1) << 40;
  std::size_t step_;
  std::size_t least_;
  int slow_at_least_ = 0;  // the windows in a row at the first step that were not quick
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// How a long text may be cut into windows for a pattern: every match that starts in a window's
// first `step` bytes must end inside it. A pattern whose matches span at most `longest` bytes
// has windows that overlap by that much; a pattern none of whose matches holds some ASCII
// character (`stops`: a line end, for a pattern that never matches one) has windows that end
// at such a character, every match they hold whole.
struct WindowShape {
  std::optional<std::uint64_t> longest;
  std::bitset<128> stops;
  std::size_t first_step = 0;
};

// The shape of the windows for `re` with matches of at most `longest` bytes; nothing when they
// have neither a bound that a first window can afford nor characters to end at.
std::optional<WindowShape> window_shape(const RE2& re, std::optional<std::uint64_t> longest,
                                        std::optional<RegexProgram>& program) {
  double size = std::max(1, re.ProgramSize());
  WindowShape shape;
  shape.first_step = std::max<std::size_t>(64, static_cast<std::size_t>(WINDOW_COST / size));
  if (longest && (static_cast<double>(*longest) + double(shape.first_step)) * size <=
                     FIRST_WINDOW_MOST) {
    shape.longest = longest;
  }
  if (program) shape.stops = unread_ascii(*program);
  if (!shape.longest && shape.stops.none()) return std::nullopt;
  return shape;
}

// The longest match in bytes over `text`, from the longest as match_bound counts it (each
// character as many bytes as the longest UTF-8 one): a character of the text takes no more bytes
// than its widest (one, in an ASCII text). Windows overlap, and a match is looked for around its
// end (ProgramFind), over that much less.
std::optional<std::uint64_t> longest_in(std::string_view text,
                                        std::optional<std::uint64_t> longest) {
  if (!longest) return longest;
  std::uint64_t widest = 1;
  for (unsigned char byte : text) {
    if (byte < 0xC0) continue;  // ASCII, or a byte inside a character
    widest = std::max<std::uint64_t>(widest, byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2);
    if (widest == CHARACTER_BYTES) break;
  }
  return *longest / CHARACTER_BYTES * widest;
}

// One window of a text: its bytes from `start` to `end`; a match found there is the leftmost
// of the text from `start` when it starts before `next` (where the next window starts), or
// always for a window `whole` (which ends at the text's end or at a character no match holds).
struct Window {
  std::size_t end;
  std::size_t next;
  bool whole;
};

// The windows of one text: the one from `start` whose first `step` bytes are searched exactly;
// nothing when no window ends within reach (no bound, and no character to end at within `step`
// more bytes).
class Windows {
 public:
  Windows(std::string_view text, const WindowShape& shape) : text_(text), shape_(shape) {}

  std::optional<Window> at(std::size_t start, std::size_t step) {
    const std::size_t size = text_.size();
    if (size - start <= step) return Window{size, size, true};
    const std::size_t exact = start + step;
    std::size_t reach = std::min(size, exact + step);
    if (shape_.longest) {
      if (size - exact <= *shape_.longest) return Window{size, size, true};
      reach = exact + static_cast<std::size_t>(*shape_.longest);
    }
    if (std::size_t cut = cut_from(exact, reach); cut < reach) return Window{cut, cut, true};
    if (shape_.longest) return Window{reach, exact, false};
    return std::nullopt;
  }

 private:
  // The first character that no match holds from `from` on, or a place at `reach` or past it
  // when there is none before `reach`. The searches of a replacement come in order, so the
  // stretch last read is remembered: a text with many matches is not read again for each.
  std::size_t cut_from(std::size_t from, std::size_t reach) {
    if (shape_.stops.none()) return reach;
    std::size_t p = from;
    if (from >= read_from_ && from <= read_to_) {
      if (read_to_ >= reach || stopped_) return read_to_;
      p = read_to_;  // the stretch read goes on
    } else {
      read_from_ = from;
    }
    stopped_ = false;
    for (; p < reach; ++p) {
      auto byte = static_cast<unsigned char>(text_[p]);
      if (byte < 128 && shape_.stops[byte]) {
        stopped_ = true;
        break;
      }
    }
    read_to_ = p;
    return p;
  }

  std::string_view text_;
  const WindowShape& shape_;
  // No character to end at lies from read_from_ to before read_to_; one lies at read_to_ when
  // stopped_.
  std::size_t read_from_ = 1, read_to_ = 0;
  bool stopped_ = false;
};

// The leftmost match from a byte on, by the pattern's own program (xsd/stepwise_match.h), which
// reads the cancel flag as it goes and runs on from state to state over the text, remembering
// its steps. Without capture slots asked for, it only looks for where the first match ends. With
// them, and matches of at most `longest` bytes, it first looks for that end without slots (a
// look-up per byte where the slots cost a copy per thread, and a large counted repetition has
// a thousand threads): no match from the byte on starts more than `longest` bytes before it, and
// the leftmost starts no later. RE2 then finds that match, and its groups, between `longest`
// bytes on either side of the end, where such a stretch costs no more than a first window at
// RE2's slowest (it reads from the stretch's start to the match's end, and keeps the states it
// meets there for the next match); else the program does, with slots, from the stretch's start.
class ProgramFind {
 public:
  ProgramFind(std::string_view text, const RE2& re, RegexProgram& program,
              std::optional<std::uint64_t> longest, util::CancelFlag* flag)
      : text_(text), re_(re), program_(program), longest_(longest), check_(flag) {}

  std::optional<bool> operator()(std::size_t at, std::span<re2::StringPiece> found) {
    if (found.empty() || longest_) {
      if (!ends_) ends_.emplace(program_);
      auto end = ends_->first_end(text_, at, check_);
      if (!end) return std::nullopt;
      if (*end == std::string_view::npos) return false;
      if (found.empty()) return true;
      at = *end - std::min<std::uint64_t>(*end - at, *longest_);
      if (static_cast<double>(*longest_) * re_.ProgramSize() <= FIRST_WINDOW_MOST) {
        const std::size_t to = *end + std::min<std::uint64_t>(text_.size() - *end, *longest_);
        return re_.Match(text_, at, to, RE2::UNANCHORED, found.data(), int(found.size()));
      }
    }
    if (!groups_) groups_.emplace(program_);
    slots_.assign(2 * found.size(), -1);
    auto matched = (*groups_)(text_, at, slots_, check_);
    if (!matched || !*matched) return matched;
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::ptrdiff_t begin = slots_[2 * i], end = slots_[2 * i + 1];
      found[i] = begin < 0 || end < 0
                     ? re2::StringPiece()
                     : re2::StringPiece(text_.data() + begin, std::size_t(end - begin));
    }
    return true;
  }

 private:
  std::string_view text_;
  const RE2& re_;
  RegexProgram& program_;
  std::optional<std::uint64_t> longest_;
  util::CancelCheck check_;
  // The searches without slots and with them (a search keeps its steps for one number of
  // slots), made at first need.
  std::optional<StepwiseSearch> ends_, groups_;
  std::vector<std::ptrdiff_t> slots_;
};

// The time RE2 may take over the rest of a text on the calling thread, where a cancel cannot
// stop it: well inside the 0.1 s a cancel is answered in.
constexpr std::chrono::milliseconds QUICK_ENOUGH{25};
// The memory of the pattern's copy that the probes run: its automaton has room for few states,
// so that a pattern whose automaton needs ever more states over the text (the one RE2 then gives
// up for the slow simulation of the program) shows as slow within a probe, not only later.
constexpr long long PROBE_MEMORY = 2 << 20;
// The time of a round of probes past which no longer round is tried.
constexpr std::chrono::milliseconds PROBE_ROUND{5};

// What answers from a byte on where no window reaches: RE2 over the rest of the text where
// RE2's time over pieces of it says that ends within QUICK_ENOUGH, else the program (told the
// pattern's longest match, when it has one). The probe `probe(lean, begin, end)` runs RE2 with a
// lean copy of the pattern over the bytes from begin to end; it answers false to stop probing,
// and then the search answers `early`.
template <class Probe>
class RestFind {
 public:
  RestFind(std::string_view text, const RE2& re, std::optional<RegexProgram>& program,
           std::optional<std::uint64_t> longest, util::CancelFlag* flag, Probe probe)
      : text_(text), re_(re), program_(program), longest_(longest), flag_(flag),
        probe_(std::move(probe)) {}

  // As the finds above, after the probe told `early`: true for a match it found.
  std::optional<bool> operator()(std::size_t at, std::span<re2::StringPiece> found) {
    if (way_ == Way::Undecided) {
      auto quick = quick_enough(at);
      if (!quick) return std::nullopt;
      if (early_) return true;
      way_ = *quick || !program_ ? Way::Whole : Way::Stepwise;
      if (way_ == Way::Stepwise) stepwise_.emplace(text_, re_, *program_, longest_, flag_);
    }
    if (way_ == Way::Stepwise) return (*stepwise_)(at, found);
    return re_.Match(text_, at, text_.size(), RE2::UNANCHORED, found.data(), int(found.size()));
  }

 private:
  enum class Way { Undecided, Whole, Stepwise };

  // Whether RE2 over the text from `at` stays within QUICK_ENOUGH, timed over pieces at the
  // start, the middle and the end of it: pieces that together cost a window at RE2's slowest
  // first, then twice as long while a round is quick but its speed not yet enough (the
  // automaton's states are built over the first pieces, and its building is not its speed).
  // Nothing when the flag said stop. A probe that stops sets early_.
  std::optional<bool> quick_enough(std::size_t at) {
    RE2::Options options = re_.options();
    options.set_max_mem(PROBE_MEMORY);
    options.set_log_errors(false);  // its automaton is meant to run out of memory
    auto lean = compile_cancellable(re_.pattern(), options, re_.ProgramSize());
    if (!lean) return std::nullopt;
    if (!(*lean)->ok()) return false;
    const std::size_t size = text_.size() - at;
    if (size < 3) return true;
    std::size_t piece = std::min(size / 3, std::max<std::size_t>(256, static_cast<std::size_t>(
        WINDOW_COST / 3 / std::max(1, re_.ProgramSize()))));
    for (;;) {
      auto started = std::chrono::steady_clock::now();
      for (std::size_t begin : {at, at + (size - piece) / 2, at + size - piece}) {
        if (!probe_(**lean, begin, begin + piece)) {
          early_ = true;
          return false;
        }
      }
      auto took = std::chrono::steady_clock::now() - started;
      if (util::current_cancelled()) return std::nullopt;
      if (std::chrono::duration<double>(took) * (double(size) / double(3 * piece)) <
          QUICK_ENOUGH) {
        return true;
      }
      if (took > PROBE_ROUND || piece == size / 3) return false;
      piece = std::min(size / 3, 2 * piece);
    }
  }

  std::string_view text_;
  const RE2& re_;
  std::optional<RegexProgram>& program_;
  std::optional<std::uint64_t> longest_;
  util::CancelFlag* flag_;
  Probe probe_;
  Way way_ = Way::Undecided;
  bool early_ = false;
  std::optional<ProgramFind> stepwise_;
};

// The leftmost match from a byte on, searched window by window (see Windows), and where no
// window reaches, by `rest` from the window's start on. Without capture slots asked for, any
// match of a window answers. Once RE2 runs the windows cut past the longest match slowly (see
// Pacer::stalled), the program answers instead (ProgramFind), from the next window's start on:
// RE2 starts each window in the first state of its automaton, and builds again in each the
// states a pattern goes through from there when they do not fit its memory (a large counted
// repetition over text it matches: one more thread per byte until the count is reached), or
// gives up for the simulation of the program; the program runs on from state to state.
template <class Rest>
class WindowedFind {
 public:
  WindowedFind(std::string_view text, const RE2& re, const WindowShape& shape, Rest& rest,
               std::optional<RegexProgram>& program, util::CancelFlag* flag)
      : text_(text), re_(re), shape_(shape), windows_(text, shape), rest_(rest),
        pacer_(shape.first_step), program_(program), flag_(flag) {}

  std::optional<bool> operator()(std::size_t at, std::span<re2::StringPiece> found) {
    if (program_find_) return (*program_find_)(at, found);
    const std::size_t size = text_.size();
    pacer_.restart();
    for (std::size_t start = at;;) {
      auto window = windows_.at(start, pacer_.step());
      if (!window) return rest_(start, found);
      if (re_.Match(text_, start, window->end, RE2::UNANCHORED, found.data(),
                    int(found.size()))) {
        if (found.empty() || window->whole ||
            static_cast<std::size_t>(found[0].data() - text_.data()) < window->next) {
          return true;
        }
      }
      if (window->end == size) return false;
      if (util::current_cancelled()) return std::nullopt;
      pacer_.paced();
      start = window->next;
      if (pacer_.stalled() && !window->whole && program_) {
        program_find_.emplace(text_, re_, *program_, shape_.longest, flag_);
        return (*program_find_)(start, found);
      }
    }
  }

 private:
  std::string_view text_;
  const RE2& re_;
  const WindowShape& shape_;
  Windows windows_;
  Rest& rest_;
  Pacer pacer_;
  std::optional<RegexProgram>& program_;
  util::CancelFlag* flag_;
  std::optional<ProgramFind> program_find_;
};

// The groups of a match whose span a search without groups found (found[0]): RE2 anchored at
// both ends of the span, where that costs no more than a first window at RE2's slowest; else the
// pattern's program from the span's start (ProgramFind), which reads the cancel flag as it goes
// and ends where the match does. The leftmost match from the span's start is the match itself,
// and of the ways to match, groups included, the preferred one: the one a search with groups
// over the whole text finds.
class SpanGroups {
 public:
  SpanGroups(std::string_view text, const RE2& re, util::CancelFlag* flag)
      : text_(text), re_(re), flag_(flag) {}

  std::optional<bool> operator()(std::span<re2::StringPiece> found) {
    const auto begin = static_cast<std::size_t>(found[0].data() - text_.data());
    const std::size_t end = begin + found[0].size();
    const bool quick = double(end - begin + 1) * std::max(1, re_.ProgramSize()) <= FIRST_WINDOW_MOST;
    if (!quick && !program() && util::current_cancel_flag_set()) return std::nullopt;
    if (quick || !program_) {
      return re_.Match(text_, begin, end, RE2::ANCHOR_BOTH, found.data(), int(found.size()));
    }
    if (!program_find_) program_find_.emplace(text_, re_, *program_, std::nullopt, flag_);
    return (*program_find_)(begin, found);
  }

 private:
  // The pattern's program, compiled at first need; nothing where it has none, or where a cancel
  // stopped its compile.
  std::optional<RegexProgram>& program() {
    if (!compiled_) {
      compiled_ = true;
      program_ = compile_program(re_);
    }
    return program_;
  }

  std::string_view text_;
  const RE2& re_;
  util::CancelFlag* flag_;
  bool compiled_ = false;
  std::optional<RegexProgram> program_;
  std::optional<ProgramFind> program_find_;
};

// The bytes `rewrite` (RE2's rewrite syntax, already checked) gives for the match in `found`.
std::size_t rewritten_size(std::string_view rewrite, std::span<const re2::StringPiece> found) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < rewrite.size(); ++i) {
    if (rewrite[i] == '\\' && i + 1 < rewrite.size()) {
      const char next = rewrite[++i];
      if (next >= '0' && next <= '9') {
        size += found[std::size_t(next - '0')].size();
        continue;
      }
    }
    ++size;
  }
  return size;
}

// The most bytes replacing every match in a text of `size` bytes by `rewrite` can give: a
// match gives at most the rewrite's other bytes plus, per group it names, the match itself,
// and there are at most size + 1 matches (one empty one per place).
double most_replaced_size(std::size_t size, std::string_view rewrite) {
  double references = 0, others = 0;
  for (std::size_t i = 0; i < rewrite.size(); ++i) {
    if (rewrite[i] == '\\' && i + 1 < rewrite.size()) {
      ++i;
      if (rewrite[i] >= '0' && rewrite[i] <= '9') {
        ++references;
        continue;
      }
    }
    ++others;
  }
  return double(size) * std::max(1.0, references) + (double(size) + 1) * others;
}

// RE2::GlobalReplace over the matches `find(at, found)` gives (the leftmost from byte `at`,
// into `found`), stopped before the result passes `limit` bytes; nothing once the calling
// thread's cancel flag says stop.
template <class Find>
std::optional<Replaced> replace_matches(std::string_view text, const RE2& re,
                                        std::string_view rewrite,
                                        std::span<re2::StringPiece> found, Find& find,
                                        std::size_t limit) {
  const std::size_t size = text.size();
  util::CancelCheck check(util::current_cancel_flag());
  std::string out;
  int count = 0;
  std::size_t at = 0;
  std::size_t last_end = std::string_view::npos;
  // Where no result can pass the limit, a match costs no count of its bytes.
  const bool bounded = most_replaced_size(size, rewrite) <= double(limit);
  auto fits = [&](std::size_t more) {
    return bounded || (more <= limit && out.size() <= limit - more);
  };
  while (at <= size) {
    if (check.step()) return std::nullopt;
    auto matched = find(at, found);
    if (!matched) return std::nullopt;
    if (!*matched) break;
    std::size_t start = static_cast<std::size_t>(found[0].data() - text.data());
    if (start > at) {
      if (!fits(start - at)) return Replaced{{}, count, true};
      out.append(text.data() + at, start - at);
    }
    if (start == last_end && found[0].empty()) {
      // No empty match right after the last one: one character goes over as it is.
      std::size_t next = at;
      if (at >= size || !util::decode_utf8(text, next)) next = at + 1;
      if (at < size) {
        if (!fits(next - at)) return Replaced{{}, count, true};
        out.append(text.substr(at, next - at));
      }
      at = next;
      continue;
    }
    if (!bounded && !fits(rewritten_size(rewrite, found))) return Replaced{{}, count, true};
    re.Rewrite(&out, rewrite, found.data(), int(found.size()));
    at = start + found[0].size();
    last_end = at;
    ++count;
  }
  if (count == 0) return Replaced{std::string(text), 0};
  if (at < size) {
    if (!fits(size - at)) return Replaced{{}, count, true};
    out.append(text.substr(at));
  }
  return Replaced{std::move(out), count};
}

bool whole_match(const RE2& re, std::string_view text) { return RE2::PartialMatch(text, re); }

Replaced whole_replace(const RE2& re, std::string_view text, std::string_view rewrite) {
  Replaced out{std::string(text), 0};
  out.matches = RE2::GlobalReplace(&out.text, re, rewrite);
  return out;
}

// Whether `re` matches in `text`, searched in windows of the pattern's existence core (which
// drops the unbounded repetitions at its ends), and past the windows' reach as RestFind does;
// nothing when the flag said stop.
std::optional<bool> any_match(std::string_view text, const RE2& re, util::CancelFlag* flag) {
  std::unique_ptr<RE2> core_re;
  const RE2* searched = &re;
  std::optional<std::uint64_t> longest;
  if (auto core = existence_core(re.pattern())) {
    if (core->pattern == re.pattern()) {
      longest = core->longest;
    } else {
      // The core holds less than the pattern: its end repetitions are cut.
      auto compiled = compile_cancellable(core->pattern, re.options(), re.ProgramSize());
      if (!compiled) return std::nullopt;
      if ((*compiled)->ok()) {
        core_re = std::move(*compiled);
        searched = core_re.get();
        longest = core->longest;
      }
    }
  }
  longest = longest_in(text, longest);
  auto program = compile_program(*searched);
  if (!program && util::current_cancel_flag_set()) return std::nullopt;
  auto probe = [&](const RE2& lean, std::size_t begin, std::size_t end) {
    return !lean.Match(text, begin, end, RE2::UNANCHORED, nullptr, 0);
  };
  RestFind rest(text, *searched, program, longest, flag, probe);
  auto shape = window_shape(*searched, longest, program);
  if (!shape) return rest(0, {});
  WindowedFind find(text, *searched, *shape, rest, program, flag);
  return find(0, {});
}

}  // namespace

std::optional<bool> partial_match(std::string_view text, const RE2& re) {
  if (!long_match(text, re)) return whole_match(re, text);
  util::CancelFlag* flag = util::current_cancel_flag();
  if (flag && flag->is_set()) return std::nullopt;
  return any_match(text, re, flag);
}

std::optional<Replaced> global_replace(std::string_view text, const RE2& re, std::string_view rewrite,
                                       std::size_t limit) {
  util::CancelFlag* flag = util::current_cancel_flag();
  const int groups = 1 + RE2::MaxSubmatch(rewrite);
  if (groups > 1 + re.NumberOfCapturingGroups()) return Replaced{std::string(text), 0};
  std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups));
  if (!long_match(text, re)) {
    // Each match takes RE2 a few milliseconds at most here, but a text may hold millions of
    // them: they are replaced one by one, the flag read between two, and the result built no
    // further than the limit.
    auto find = [&](std::size_t at, std::span<re2::StringPiece> into) -> std::optional<bool> {
      return re.Match(text, at, text.size(), RE2::UNANCHORED, into.data(), int(into.size()));
    };
    return replace_matches(text, re, rewrite, found, find, limit);
  }
  if (flag && flag->is_set()) return std::nullopt;
  // With groups, the matches are searched for by a copy of the pattern without them, and each
  // match's groups then found inside its span (SpanGroups): RE2's automaton for the pattern with
  // groups may not fit its memory where the copy's does, and a search with groups over the text
  // between two matches costs far more than one without.
  std::unique_ptr<RE2> bare;
  if (groups > 1) {
    RE2::Options options = re.options();
    options.set_never_capture(true);
    auto compiled = compile_cancellable(re.pattern(), options, re.ProgramSize());
    if (!compiled) return std::nullopt;
    if ((*compiled)->ok()) bare = std::move(*compiled);
  }
  const RE2& searched = bare ? *bare : re;
  const std::size_t searched_groups = bare ? 1 : found.size();
  const std::string_view searched_rewrite = bare ? "\\0" : rewrite;
  auto longest = longest_in(text, longest_match(searched.pattern()));
  if (!longest) {
    // Matches without a bound may need the slow way past the windows' reach: when there is
    // none, nothing is replaced, and the answer needs no long run.
    auto any = any_match(text, searched, flag);
    if (!any) return std::nullopt;
    if (!*any) return Replaced{std::string(text), 0};
  }
  auto program = compile_program(searched);
  if (!program && util::current_cancel_flag_set()) return std::nullopt;
  auto probe = [&](const RE2& lean, std::size_t begin, std::size_t end) {
    whole_replace(lean, text.substr(begin, end - begin), searched_rewrite);
    return true;
  };
  RestFind rest(text, searched, program, longest, flag, probe);
  auto shape = window_shape(searched, longest, program);
  SpanGroups span_groups(text, re, flag);
  auto replace = [&](auto& find) {
    auto with_groups = [&](std::size_t at,
                           std::span<re2::StringPiece> into) -> std::optional<bool> {
      auto matched = find(at, into.first(searched_groups));
      if (!matched || !*matched || !bare) return matched;
      return span_groups(into);
    };
    return replace_matches(text, re, rewrite, found, with_groups, limit);
  };
  if (!shape) return replace(rest);
  WindowedFind find(text, searched, *shape, rest, program, flag);
  return replace(find);
}

}  // namespace quarn::xsd
