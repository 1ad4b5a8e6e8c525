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

// Whether replacing every match of `re` in `text` by `rewrite` stays within STRING_LIMIT,
// decided before the result is built. Each match gives at most the rewrite's text plus, per
// group reference, the match itself; only when that bound over as many matches as the text
// has characters could pass the limit are the matches counted (in a copy that only shrinks).
// Nothing when the request was cancelled during the count.
std::optional<bool> result_within_limit(const std::string& text, const RE2& re,
                                        const std::string& rewrite) {
  std::size_t references = 0;
  for (std::size_t i = 0; i + 1 < rewrite.size(); ++i) {
    if (rewrite[i] != '\\') continue;
    if (rewrite[i + 1] != '\\') ++references;
    ++i;
  }
  auto bound = [&](double matches, double matched) {
    return static_cast<double>(text.size()) - matched + matches * static_cast<double>(rewrite.size()) +
           static_cast<double>(references) * matched;
  };
  double most = static_cast<double>(text.size());
  if (bound(most + 1, most) <= static_cast<double>(STRING_LIMIT)) return true;
  auto removed = xsd::global_replace(text, re, "");
  if (!removed) return std::nullopt;
  return bound(removed->matches, most - static_cast<double>(removed->text.size())) <=
         static_cast<double>(STRING_LIMIT);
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
  // Nothing once the request was cancelled during a long replacement: it stops at its next
  // step.
  auto within = result_within_limit(text.value(), *re, *rewrite);
  if (!within || !*within) return std::nullopt;
  auto replaced = xsd::global_replace(text.value(), *re, *rewrite);
  if (!replaced) return std::nullopt;
  return literal_like(std::move(replaced->text), text);
}

}  // namespace quarn::sparql::functions
