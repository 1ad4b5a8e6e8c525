#include "sparql/functions/regex.h"

#include "rdf/vocab.h"
#include "xsd/interruptible_match.h"

namespace quarn::sparql::functions {

namespace {

bool is_plain_string(const rdf::Term& t) {
  return t.is_literal() && t.datatype() == rdf::ns::XSD_STRING;
}

// XPath replacement text ($n for groups, \$ and \\ for the characters) to RE2 rewrite text
// (\n for groups, \\ for a backslash); nothing for a malformed replacement.
std::optional<std::string> to_rewrite(std::string_view replacement) {
  std::string out;
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c == '\\') {
      if (i + 1 >= replacement.size()) return std::nullopt;
      char n = replacement[++i];
      if (n == '\\') {
        out += "\\\\";
      } else if (n == '$') {
        out += '$';
      } else {
        return std::nullopt;
      }
    } else if (c == '$') {
      if (i + 1 >= replacement.size() || replacement[i + 1] < '0' || replacement[i + 1] > '9')
        return std::nullopt;
      out += '\\';
      out += replacement[++i];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

BoolResult regex(xsd::RegexCache& cache, const rdf::Term& text, const rdf::Term& pattern,
                     const rdf::Term* flags) {
  if (!is_string_literal(text) || !is_plain_string(pattern)) return std::nullopt;
  if (flags && !is_plain_string(*flags)) return std::nullopt;
  const RE2* re = cache.get(pattern.value(), flags ? flags->value() : std::string_view{});
  if (!re) return std::nullopt;
  // Nothing once the request was cancelled during a long match: it stops at its next step.
  return xsd::partial_match(text.value(), *re);
}

FunctionResult replace(xsd::RegexCache& cache, const rdf::Term& text, const rdf::Term& pattern,
                       const rdf::Term& replacement, const rdf::Term* flags) {
  if (!is_string_literal(text) || !is_plain_string(pattern) || !is_plain_string(replacement))
    return std::nullopt;
  if (flags && !is_plain_string(*flags)) return std::nullopt;
  const RE2* re = cache.get(pattern.value(), flags ? flags->value() : std::string_view{});
  if (!re) return std::nullopt;
  // A pattern that matches the empty string would replace between every character.
  if (RE2::FullMatch("", *re)) return std::nullopt;
  auto rewrite = to_rewrite(replacement.value());
  if (!rewrite) return std::nullopt;
  std::string error;
  if (!re->CheckRewriteString(*rewrite, &error)) return std::nullopt;
  // Nothing once the request was cancelled during a long replacement (it stops at its next
  // step), or for a result past the limit of a computed text (built no further).
  auto replaced = xsd::global_replace(text.value(), *re, *rewrite, STRING_LIMIT);
  if (!replaced || replaced->too_long) return std::nullopt;
  return literal_like(std::move(replaced->text), text);
}

}  // namespace quarn::sparql::functions
