#include "xsd/interruptible_match.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "util/cancel_flag.h"
#include "util/utf8.h"
#include "xsd/match_bound.h"
#include "xsd/regex_program.h"
#include "xsd/stepwise_match.h"

namespace quarn::xsd {
namespace {

bool long_match(std::string_view text, const RE2& re) {
  return static_cast<double>(text.size()) * re.ProgramSize() >= LONG_MATCH_COST;
}

// Text bytes times program size of one window: at RE2's slowest (simulating the program
// letter by letter) about 10 ms here, so that a flag read between two windows stops a match
// well within the 0.1 s a signal is answered in.
constexpr double WINDOW_COST = LONG_MATCH_COST / 8;

// The bytes by which one window moves on, for a pattern whose matches span at most `longest`
// bytes: each window (the step and the overlap) costs about WINDOW_COST. Nothing when the
// overlap alone would cost a good part of that.
std::optional<std::size_t> window_step(const RE2& re, std::uint64_t longest) {
  double program = std::max(1, re.ProgramSize());
  double step = WINDOW_COST / program;
  if (static_cast<double>(longest) * 4 > step) return std::nullopt;
  return static_cast<std::size_t>(step);
}

// The step of the windows, kept so that one window takes about WINDOW_TIME whatever the
// machine's load: halved after a slower window, doubled (up to four times the first) after a
// much quicker one.
class Pacer {
 public:
  static constexpr std::chrono::milliseconds WINDOW_TIME{20};

  explicit Pacer(std::size_t step) : step_(step), most_(4 * step) {}
  std::size_t step() const { return step_; }
  // Called before the first window of a search.
  void restart() { last_ = std::chrono::steady_clock::now(); }
  // Called after each window.
  void paced() {
    auto now = std::chrono::steady_clock::now();
    auto took = now - last_;
    last_ = now;
    if (took > WINDOW_TIME && step_ > 4096) step_ /= 2;
    if (took < WINDOW_TIME / 4 && step_ < most_) step_ *= 2;
  }

 private:
  std::size_t step_;
  std::size_t most_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The leftmost match from a byte on, searched window by window: the leftmost match of a window
// that starts within its first `step` bytes is the leftmost match of the whole text from there,
// since every match that starts there ends inside the window. Without capture slots asked for,
// any match of a window answers.
class WindowedFind {
 public:
  WindowedFind(std::string_view text, const RE2& re, std::size_t step, std::uint64_t longest)
      : text_(text), re_(re), longest_(longest), pacer_(step) {}

  std::optional<bool> operator()(std::size_t at, std::span<re2::StringPiece> found) {
    const std::size_t size = text_.size();
    pacer_.restart();
    for (std::size_t start = at;;) {
      std::size_t step = pacer_.step();
      std::size_t end = size - start <= step + longest_ ? size : start + step + longest_;
      if (re_.Match(text_, start, end, RE2::UNANCHORED, found.data(), int(found.size()))) {
        if (found.empty() || end == size ||
            static_cast<std::size_t>(found[0].data() - text_.data()) < start + step) {
          return true;
        }
      }
      if (end == size) return false;
      if (util::current_cancelled()) return std::nullopt;
      pacer_.paced();
      start += step;
    }
  }

 private:
  std::string_view text_;
  const RE2& re_;
  std::uint64_t longest_;
  Pacer pacer_;
};

// The leftmost match from a byte on, by the program of the pattern (for a pattern that has no
// windows), reading the cancel flag as it goes.
class StepwiseFind {
 public:
  StepwiseFind(std::string_view text, RegexProgram program, util::CancelFlag* flag)
      : text_(text), program_(std::move(program)), check_(flag) {}

  std::optional<bool> operator()(std::size_t at, std::span<re2::StringPiece> found) {
    slots_.assign(2 * found.size(), -1);
    auto matched = stepwise_search(program_, text_, at, slots_, check_);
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
  RegexProgram program_;
  util::CancelCheck check_;
  std::vector<std::ptrdiff_t> slots_;
};

// RE2::GlobalReplace over the matches `find(at, found)` gives (the leftmost from byte `at`,
// into `found`); nothing once the calling thread's cancel flag says stop.
template <class Find>
std::optional<Replaced> replace_matches(std::string_view text, const RE2& re,
                                        std::string_view rewrite,
                                        std::span<re2::StringPiece> found, Find& find) {
  const std::size_t size = text.size();
  util::CancelCheck check(util::current_cancel_flag());
  std::string out;
  int count = 0;
  std::size_t at = 0;
  std::size_t last_end = std::string_view::npos;
  while (at <= size) {
    if (check.step()) return std::nullopt;
    auto matched = find(at, found);
    if (!matched) return std::nullopt;
    if (!*matched) break;
    std::size_t start = static_cast<std::size_t>(found[0].data() - text.data());
    out.append(text.substr(at, start - at));
    if (start == last_end && found[0].empty()) {
      // No empty match right after the last one: one character goes over as it is.
      std::size_t next = at;
      if (at >= size || !util::decode_utf8(text, next)) next = at + 1;
      if (at < size) out.append(text.substr(at, next - at));
      at = next;
      continue;
    }
    re.Rewrite(&out, rewrite, found.data(), int(found.size()));
    at = start + found[0].size();
    last_end = at;
    ++count;
  }
  if (count == 0) return Replaced{std::string(text), 0};
  if (at < size) out.append(text.substr(at));
  return Replaced{std::move(out), count};
}

bool whole_match(const RE2& re, std::string_view text) { return RE2::PartialMatch(text, re); }

Replaced whole_replace(const RE2& re, std::string_view text, std::string_view rewrite) {
  Replaced out{std::string(text), 0};
  out.matches = RE2::GlobalReplace(&out.text, re, rewrite);
  return out;
}

// Whether the existence core of `re` matches in `text`, window by window: nothing in the outer
// optional when the core has no windows, nothing in the inner one when the flag said stop.
std::optional<std::optional<bool>> core_match(std::string_view text, const RE2& re) {
  auto core = existence_core(re.pattern());
  if (!core) return std::nullopt;
  std::optional<RE2> compiled;
  if (core->pattern != re.pattern()) {
    compiled.emplace(core->pattern, re.options());
    if (!compiled->ok()) return std::nullopt;
  }
  const RE2& searched = compiled ? *compiled : re;
  auto step = window_step(searched, core->longest);
  if (!step) return std::nullopt;
  WindowedFind find(text, searched, *step, core->longest);
  return find(0, {});
}

// The time RE2 may take over the whole text on the calling thread, where a cancel cannot stop
// it: well inside the 0.1 s a cancel is answered in.
constexpr std::chrono::milliseconds QUICK_ENOUGH{25};
// The memory of the pattern's copy that the probes run: its automaton has room for few states,
// so that a pattern whose automaton needs ever more states over the text (the one RE2 then gives
// up for the slow simulation of the program) shows as slow within a probe, not only later.
constexpr long long PROBE_MEMORY = 256 << 10;

// Times `probe(lean, begin, end)` (RE2 with a lean copy of `re` over the bytes from begin to
// end) at the start, the middle and the end of the text, pieces that together cost a window at
// RE2's slowest, and judges by it whether RE2 over the whole text stays within QUICK_ENOUGH.
template <class Probe>
bool quick_enough(std::string_view text, const RE2& re, Probe probe) {
  RE2::Options options = re.options();
  options.set_max_mem(PROBE_MEMORY);
  options.set_log_errors(false);  // its automaton is meant to run out of memory
  RE2 lean(re.pattern(), options);
  if (!lean.ok()) return false;
  const std::size_t size = text.size();
  std::size_t piece = std::min(size / 3, std::max<std::size_t>(4096, static_cast<std::size_t>(
      WINDOW_COST / 3 / std::max(1, re.ProgramSize()))));
  auto started = std::chrono::steady_clock::now();
  for (std::size_t begin : {std::size_t(0), (size - piece) / 2, size - piece}) {
    if (!probe(lean, begin, begin + piece)) return false;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return took * (double(size) / double(3 * piece)) < QUICK_ENOUGH;
}

}  // namespace

std::optional<bool> partial_match(std::string_view text, const RE2& re) {
  util::CancelFlag* flag = util::current_cancel_flag();
  if (!flag || !long_match(text, re)) return whole_match(re, text);
  if (flag->is_set()) return std::nullopt;
  if (auto found = core_match(text, re)) return *found;
  // An unbounded repetition inside the pattern: RE2 where it is quick here, else the program.
  bool early = false;
  bool quick = quick_enough(text, re, [&](const RE2& lean, std::size_t begin, std::size_t end) {
    early = lean.Match(text, begin, end, RE2::UNANCHORED, nullptr, 0);
    return !early;
  });
  if (early) return true;
  auto program = quick ? std::nullopt : compile_program(re);
  if (!program) return whole_match(re, text);  // quick, or options the program does not follow
  StepwiseFind find(text, std::move(*program), flag);
  return find(0, {});
}

std::optional<Replaced> global_replace(std::string_view text, const RE2& re,
                                       std::string_view rewrite) {
  util::CancelFlag* flag = util::current_cancel_flag();
  if (!flag || !long_match(text, re)) return whole_replace(re, text, rewrite);
  if (flag->is_set()) return std::nullopt;
  const int groups = 1 + RE2::MaxSubmatch(rewrite);
  if (groups > 1 + re.NumberOfCapturingGroups()) return Replaced{std::string(text), 0};
  std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups));
  if (auto longest = longest_match(re.pattern())) {
    if (auto step = window_step(re, *longest)) {
      WindowedFind find(text, re, *step, *longest);
      return replace_matches(text, re, rewrite, found, find);
    }
  }
  // A pattern whose matches have no bound: when not even its core matches, nothing is
  // replaced, and the answer needs no long run.
  if (auto core = core_match(text, re)) {
    if (!*core) return std::nullopt;
    if (!**core) return Replaced{std::string(text), 0};
  }
  bool quick = quick_enough(text, re, [&](const RE2& lean, std::size_t begin, std::size_t end) {
    whole_replace(lean, text.substr(begin, end - begin), rewrite);
    return true;
  });
  auto program = quick ? std::nullopt : compile_program(re);
  if (!program) return whole_replace(re, text, rewrite);  // as above
  StepwiseFind find(text, std::move(*program), flag);
  return replace_matches(text, re, rewrite, found, find);
}

}  // namespace quarn::xsd
