// Joining and formatting. After the first argument, a triple term is skipped (strjoin),
// used up writing nothing (sprintf) or read as the empty text (buildString).
#include "functions/library.h"
#include "sparql/functions/literals.h"

namespace quarn::functions {
namespace {

// spif:buildString gives up (an expression error) rather than build a text longer than the
// limit of every computed string: each argument may contain later placeholders, so the text
// can grow geometrically with the number of arguments, and each pass is checked before it is
// built.
constexpr std::size_t BUILD_STRING_LIMIT = sparql::functions::STRING_LIMIT;

std::string_view value_or_empty(const rdf::Term& t) {
  return string_argument(t).value_or(std::string_view());
}

}  // namespace

Result str_join(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto separator = string_argument(a[0]);
  if (!separator) return std::nullopt;
  std::string out;
  bool first = true;
  for (const rdf::Term& t : a.subspan(1)) {
    auto s = string_argument(t);
    if (!s) continue;
    if (!first) out += *separator;
    out += *s;
    first = false;
  }
  return simple_literal(std::move(out));
}

// Only %%, %s and %d are directives, and %d writes the string value as it is; any other "%"
// is copied with the character after it.
Result format_string(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto format = string_argument(a[0]);
  if (!format) return std::nullopt;
  std::string out;
  std::size_t next = 1;
  std::string_view f = *format;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 == f.size()) {
      out.push_back(f[i]);
      continue;
    }
    char directive = f[++i];
    if (directive == '%') {
      out.push_back('%');
    } else if (directive == 's' || directive == 'd') {
      if (next < a.size()) out += value_or_empty(a[next++]);
    } else {
      out.push_back('%');
      out.push_back(directive);
    }
  }
  return simple_literal(std::move(out));
}

// For k = 1 … n in turn, every {?k} of the current text is replaced by argument k, so a value
// holding a later placeholder is itself replaced later.
Result build_string(Arguments a) {
  if (a.empty()) return std::nullopt;
  auto tmpl = string_argument(a[0]);
  if (!tmpl) return std::nullopt;
  std::string text(*tmpl);
  for (std::size_t k = 1; k < a.size(); ++k) {
    std::string placeholder = "{?" + std::to_string(k) + "}";
    std::string_view value = value_or_empty(a[k]);
    std::size_t count = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + placeholder.size()))
      ++count;
    if (count == 0) continue;
    // The pass's result size, checked before anything is built.
    std::size_t kept = text.size() - count * placeholder.size();
    if (kept > BUILD_STRING_LIMIT ||
        (!value.empty() && count > (BUILD_STRING_LIMIT - kept) / value.size()))
      return std::nullopt;
    std::string next;
    next.reserve(kept + count * value.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, from)) {
      next.append(text, from, at - from);
      next += value;
      from = at + placeholder.size();
    }
    next.append(text, from);
    text = std::move(next);
  }
  return simple_literal(std::move(text));
}

}  // namespace quarn::functions
