#include "xsd/match_bound.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "xsd/regex_syntax.h"

namespace quarn::xsd {
namespace {

constexpr std::uint64_t UNBOUNDED = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t CHARACTER = CHARACTER_BYTES;
// RE2 refuses deeper nesting than this by default; deeper is not read here either.
constexpr int MAX_DEPTH = 1000;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > UNBOUNDED - b ? UNBOUNDED : a + b;
}

std::uint64_t times(std::uint64_t a, std::uint64_t n) {
  if (a == 0 || n == 0) return 0;
  return a > UNBOUNDED / n ? UNBOUNDED : a * n;
}

// One atom and its repetition, as positions in the pattern's text.
struct Piece {
  std::size_t begin = 0;     // the atom's first byte
  std::size_t atom_end = 0;  // past the atom, before its repetition
  std::size_t end = 0;       // past the repetition
  std::uint64_t atom_longest = 0;
  std::uint64_t least = 1;
  std::uint64_t most = 1;   // UNBOUNDED for *, + and {n,}
  bool flags_only = false;  // (?i): changes the flags of what follows, matches nothing

  std::uint64_t longest() const {
    if (most == UNBOUNDED) return atom_longest == 0 ? 0 : UNBOUNDED;
    return times(atom_longest, most);
  }
};

class Reader : PatternCursor {
 public:
  explicit Reader(std::string_view pattern) : PatternCursor(pattern) {}

  bool ok() const { return ok_ && pos_ == p_.size(); }

  // The longest match of the alternatives from here to a ')' or the end; with `pieces`, those
  // of the sequence (when `alternatives` stays false, the only one).
  std::uint64_t alternation(std::vector<Piece>* pieces, bool* alternatives) {
    if (++depth_ > MAX_DEPTH) ok_ = false;
    std::uint64_t best = 0;
    while (ok_) {
      std::uint64_t sum = 0;
      while (ok_ && !at_end() && p_[pos_] != '|' && p_[pos_] != ')') {
        Piece piece = read_piece();
        sum = add(sum, piece.longest());
        if (pieces) pieces->push_back(piece);
      }
      best = std::max(best, sum);
      if (at_end() || p_[pos_] == ')') break;
      ++pos_;  // '|'
      if (alternatives) *alternatives = true;
    }
    --depth_;
    return ok_ ? best : UNBOUNDED;
  }

 private:
  Piece read_piece() {
    Piece piece;
    piece.begin = pos_;
    char c = p_[pos_];
    if (c == '(') {
      group(piece);
    } else if (c == '[') {
      advance(class_end(p_, pos_));
      piece.atom_longest = CHARACTER;
    } else if (c == '\\') {
      char escaped = pos_ + 1 < p_.size() ? p_[pos_ + 1] : 0;
      if (escaped == 'Q') ok_ = false;  // quoted runs are not read here
      advance(escape_end(p_, pos_));
      bool anchor = escaped == 'A' || escaped == 'z' || escaped == 'b' || escaped == 'B';
      piece.atom_longest = anchor ? 0 : CHARACTER;
    } else if (c == '^' || c == '$') {
      ++pos_;
    } else if (c == '*' || c == '+' || c == '?') {
      ok_ = false;
    } else {
      advance(character_end(p_, pos_));
      piece.atom_longest = CHARACTER;
    }
    piece.atom_end = pos_;
    repetition(piece);
    piece.end = pos_;
    return piece;
  }

  void group(Piece& piece) {
    ++pos_;  // (
    if (next_is('?')) {
      ++pos_;
      if (next_is('P')) {  // (?P<name>...)
        std::size_t close = p_.find('>', pos_);
        if (close == std::string_view::npos) {
          ok_ = false;
          return;
        }
        pos_ = close + 1;
      } else {  // (?flags) or (?flags:...)
        while (!at_end() && p_[pos_] != ':' && p_[pos_] != ')') ++pos_;
        if (at_end()) {
          ok_ = false;
          return;
        }
        if (p_[pos_++] == ')') {
          piece.flags_only = true;
          return;
        }
      }
    }
    piece.atom_longest = alternation(nullptr, nullptr);
    if (!next_is(')')) {
      ok_ = false;
      return;
    }
    ++pos_;
  }

  // A repetition after an atom, when one follows; a '{' that starts none is the next atom.
  void repetition(Piece& piece) {
    if (at_end()) return;
    char c = p_[pos_];
    if (c == '*' || c == '+' || c == '?') {
      piece.least = c == '+' ? 1 : 0;
      piece.most = c == '?' ? 1 : UNBOUNDED;
      ++pos_;
    } else if (c == '{') {
      std::size_t at = pos_;
      auto bounds = repetition_bounds(p_, at);
      if (!bounds) return;
      piece.least = static_cast<std::uint64_t>(bounds->first);
      piece.most = bounds->second < 0 ? UNBOUNDED : static_cast<std::uint64_t>(bounds->second);
      pos_ = at;
    } else {
      return;
    }
    if (next_is('?')) ++pos_;  // non-greedy: the same matches
  }

  int depth_ = 0;
};

}  // namespace

std::optional<std::uint64_t> longest_match(std::string_view pattern) {
  Reader reader(pattern);
  std::uint64_t longest = reader.alternation(nullptr, nullptr);
  if (!reader.ok() || longest == UNBOUNDED) return std::nullopt;
  return longest;
}

std::optional<BoundedCore> existence_core(std::string_view pattern) {
  Reader reader(pattern);
  std::vector<Piece> pieces;
  bool alternatives = false;
  std::uint64_t whole = reader.alternation(&pieces, &alternatives);
  if (!reader.ok()) return std::nullopt;
  if (whole != UNBOUNDED) return BoundedCore{std::string(pattern), whole};
  if (alternatives) return std::nullopt;

  // A match of the whole holds a match of the core where its end repetitions are cut to their
  // least, and a match of the core is one of the whole (the cut repetitions matching their
  // least), so the two match in the same texts.
  enum class Cut { Keep, Drop, Least };
  std::vector<Cut> cuts(pieces.size(), Cut::Keep);
  auto cut_end = [&](auto first, auto last) {
    for (auto i = first; i != last; ++i) {
      const Piece& piece = pieces[*i];
      if (piece.flags_only || cuts[*i] == Cut::Drop) continue;
      if (piece.longest() != UNBOUNDED) return;
      if (piece.least > 0) {
        cuts[*i] = Cut::Least;
        return;
      }
      cuts[*i] = Cut::Drop;
    }
  };
  std::vector<std::size_t> order(pieces.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  cut_end(order.begin(), order.end());
  cut_end(order.rbegin(), order.rend());

  BoundedCore core;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (cuts[i] == Cut::Drop) continue;
    if (cuts[i] == Cut::Keep) {
      if (piece.longest() == UNBOUNDED) return std::nullopt;
      core.pattern.append(pattern.substr(piece.begin, piece.end - piece.begin));
      core.longest = add(core.longest, piece.longest());
      continue;
    }
    core.pattern.append("(?:");
    core.pattern.append(pattern.substr(piece.begin, piece.atom_end - piece.begin));
    core.pattern.append("){" + std::to_string(piece.least) + "}");
    core.longest = add(core.longest, times(piece.atom_longest, piece.least));
  }
  if (core.longest == UNBOUNDED) return std::nullopt;
  return core;
}

}  // namespace quarn::xsd
