#include "sparql/functions/regex.h"

#include "rdf/vocab.h"

namespace quarn::sparql::functions {

namespace {

constexpr std::size_t kCacheLimit = 1024;

bool is_plain_string(const rdf::Term& t) {
  return t.is_literal() && t.datatype() == rdf::ns::XSD_STRING;
}

// Removes whitespace outside character classes (the x flag).
std::string strip_whitespace(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      out += c;
      out += pattern[++i];
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    if (!in_class && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
    out += c;
  }
  return out;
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

std::unique_ptr<RE2> compile_xpath_regex(std::string_view pattern, std::string_view flags) {
  std::string prefix;
  bool quote = false;
  bool extended = false;
  for (char f : flags) {
    switch (f) {
      case 's': prefix += 's'; break;
      case 'm': prefix += 'm'; break;
      case 'i': prefix += 'i'; break;
      case 'x': extended = true; break;
      case 'q': quote = true; break;
      default: return nullptr;
    }
  }
  std::string body = quote ? RE2::QuoteMeta(pattern) : extended ? strip_whitespace(pattern)
                                                                : std::string(pattern);
  std::string full = prefix.empty() ? body : "(?" + prefix + ")" + body;
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(full, options);
  if (!re->ok()) return nullptr;
  return re;
}

const RE2* RegexCache::get(std::string_view pattern, std::string_view flags) {
  if (has_last_ && pattern == last_pattern_ && flags == last_flags_) return last_;
  last_ = lookup(pattern, flags);
  last_pattern_.assign(pattern);
  last_flags_.assign(flags);
  has_last_ = true;
  return last_;
}

const RE2* RegexCache::lookup(std::string_view pattern, std::string_view flags) {
  std::string key;
  key.reserve(pattern.size() + flags.size() + 1);
  key.append(flags).push_back('\0');
  key.append(pattern);
  auto it = compiled_.find(key);
  if (it != compiled_.end()) return it->second.get();
  if (compiled_.size() >= kCacheLimit) compiled_.clear();
  auto re = compile_xpath_regex(pattern, flags);
  const RE2* out = re.get();
  compiled_.emplace(std::move(key), std::move(re));
  return out;
}

BoolResult regex(RegexCache& cache, const rdf::Term& text, const rdf::Term& pattern,
                     const rdf::Term* flags) {
  if (!is_string_literal(text) || !is_plain_string(pattern)) return std::nullopt;
  if (flags && !is_plain_string(*flags)) return std::nullopt;
  const RE2* re = cache.get(pattern.value(), flags ? flags->value() : std::string_view{});
  if (!re) return std::nullopt;
  return RE2::PartialMatch(text.value(), *re);
}

FunctionResult replace(RegexCache& cache, const rdf::Term& text, const rdf::Term& pattern,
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
  std::string out = text.value();
  RE2::GlobalReplace(&out, *re, *rewrite);
  return literal_like(std::move(out), text);
}

}  // namespace quarn::sparql::functions
