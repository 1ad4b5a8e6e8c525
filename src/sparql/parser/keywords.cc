/*
 * Decides whether a bare word is a keyword and where its first token ends when words run together.
 * first_token_length tries the whole word, then its longest keyword prefix, and accepts that split
 * only if a digit or another keyword follows. Both steps ask is_keyword, so they share one notion
 * of a keyword.
 */
#include "sparql/parser/keywords.h"

#include <algorithm>

#include "sparql/algebra/expression.h"

namespace quarn::sparql::parser {
namespace {

// The keywords besides the built-in functions' names (find_builtin knows those).
constexpr std::string_view KEYWORDS[] = {
    "ADD",      "ALL",     "AS",       "ASC",       "ASK",     "AVG",      "BASE",
    "BIND",     "BOUND",   "BY",       "CLEAR",     "COALESCE", "CONSTRUCT", "COPY",
    "COUNT",    "CREATE",  "DATA",     "DEFAULT",   "DELETE",  "DESC",     "DESCRIBE",
    "DISTINCT", "DROP",    "EXISTS",   "FALSE",     "FILTER",  "FROM",     "GRAPH",
    "GROUP",    "GROUP_CONCAT", "HAVING", "IF",     "IN",      "INSERT",   "INTO",
    "LIMIT",    "LOAD",    "MAX",      "MIN",       "MINUS",   "MOVE",     "NAMED",
    "NOT",      "OFFSET",  "OPTIONAL", "ORDER",     "PREFIX",  "REDUCED",  "SAMPLE",
    "SELECT",   "SEPARATOR", "SERVICE", "SILENT",   "SUM",     "TO",       "TRUE",
    "UNDEF",    "UNION",   "USING",    "VALUES",    "VERSION", "WHERE",    "WITH",
};

// No keyword is longer: no longer prefix of a word needs looking at.
constexpr std::size_t LONGEST_KEYWORD = 16;

// Folds ASCII letters only, whatever the locale; words of different lengths never match.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The length of the longest keyword that `word` starts with, up to `most`; 0 for none.
std::size_t keyword_prefix(std::string_view word, std::size_t most) {
  // Counting down makes the first hit the longest, so INSERT is found before IN.
  for (std::size_t n = std::min({most, word.size(), LONGEST_KEYWORD}); n > 0; --n)
    if (is_keyword(word.substr(0, n))) return n;
  return 0;
}

}  // namespace

bool is_keyword(std::string_view word) {
  if (word == "a") return true;
  auto same = [&](std::string_view k) { return same_ignoring_case(k, word); };
  if (std::ranges::any_of(KEYWORDS, same)) return true;
  return find_builtin(word) != nullptr;
}

std::size_t first_token_length(std::string_view word) {
  if (is_keyword(word)) return word.size();
  // Stopping one short of the whole word keeps `rest` non-empty, so rest[0] below is valid.
  std::size_t n = keyword_prefix(word, word.size() - 1);
  if (n == 0) return word.size();
  std::string_view rest = word.substr(n);
  bool digit = rest[0] >= '0' && rest[0] <= '9';
  // "LIMIT10" gives 5, as a digit follows LIMIT. Only the start of `rest` is tested; the lexer's
  // next call splits what remains.
  return digit || keyword_prefix(rest, rest.size()) > 0 ? n : word.size();
}

}  // namespace quarn::sparql::parser
