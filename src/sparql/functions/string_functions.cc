/*
 * Computes the string and language built-ins on RDF terms. The functions keep no state; an
 * argument of the wrong kind gives nothing, an expression error, except in has_lang and
 * has_langdir, which answer false. Results cut or mapped from a string argument go through
 * literal_like to keep its language tag and direction. Text is held as UTF-8 bytes: substr counts
 * in code points by way of byte_offset, while the searching functions work on the bytes directly.
 */
#include "sparql/functions/string_functions.h"

#include <cmath>

#include "rdf/language_tag.h"
#include "rdf/vocab.h"
#include "util/case_mapping.h"
#include "util/utf8.h"

namespace quarn::sparql::functions {

namespace {

// Stricter than is_string_literal: a language-tagged literal has another datatype and fails.
bool is_plain_string(const rdf::Term& t) {
  return t.is_literal() && t.datatype() == rdf::ns::XSD_STRING;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Byte offset of the code point with the given index (clamped to the end).
std::size_t byte_offset(std::string_view s, std::size_t code_points) {
  // In "aé€" (1, 2 and 3 bytes) index 2 gives offset 3, and index 9 stops at 6, the size.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < code_points && pos < s.size(); ++i) {
    if (!util::decode_utf8(s, pos)) ++pos;  // stored text is valid UTF-8; step anyway
  }
  return pos;
}

}  // namespace

FunctionResult str(const rdf::Term& t) {
  // Blank nodes and triple terms have no string form here and are errors.
  if (t.is_iri() || t.is_literal()) return rdf::Term::literal(t.value());
  return std::nullopt;
}

FunctionResult lang(const rdf::Term& t) {
  if (!t.is_literal()) return std::nullopt;
  return rdf::Term::literal(t.language());
}

FunctionResult langdir(const rdf::Term& t) {
  if (!t.is_literal()) return std::nullopt;
  switch (t.direction()) {
    case rdf::Direction::Ltr: return rdf::Term::literal("ltr");
    case rdf::Direction::Rtl: return rdf::Term::literal("rtl");
    case rdf::Direction::None: break;
  }
  // A literal without a direction gives the empty string; only a term that is no literal is an
  // error.
  return rdf::Term::literal("");
}

BoolResult has_lang(const rdf::Term& t) {
  return t.is_literal() && t.has_language();
}

BoolResult has_langdir(const rdf::Term& t) {
  return t.is_literal() && t.direction() != rdf::Direction::None;
}

// RFC 4647 basic filtering, as SPARQL's langMatches: "*" matches any non-empty tag.
BoolResult lang_matches(const rdf::Term& tag, const rdf::Term& range) {
  if (!is_plain_string(tag) || !is_plain_string(range)) return std::nullopt;
  std::string t = ascii_lower(tag.value());
  std::string r = ascii_lower(range.value());
  if (r == "*") return !t.empty();
  // The prefix must end at a hyphen: the range "en" matches "en-gb" but not "eng". The size test
  // comes first so that t[r.size()] is a character of the tag.
  bool match = t == r || (t.size() > r.size() && t.starts_with(r) && t[r.size()] == '-');
  // An empty range would equal an empty tag, yet it must match nothing.
  return match && !r.empty();
}

FunctionResult datatype(const rdf::Term& t) {
  if (!t.is_literal()) return std::nullopt;
  return rdf::Term::iri(t.datatype());
}

FunctionResult strlen(const rdf::Term& t) {
  if (!is_string_literal(t)) return std::nullopt;
  return integer_literal(static_cast<long long>(util::utf8_length(t.value())));
}

FunctionResult substr(const rdf::Term& t, double start, std::optional<double> length) {
  if (!is_string_literal(t)) return std::nullopt;
  // Characters at positions p with round(start) <= p < round(start) + round(length).
  double first = std::round(start);
  // Without a length the end is infinite, and the min below cuts it to the end of the text.
  double end = length ? first + std::round(*length) : INFINITY;
  // NaN compares false with everything, so it would slip past the "to <= from" test and reach the
  // casts. A start of minus infinity with an infinite length also ends up here.
  if (std::isnan(first) || std::isnan(end)) return literal_like("", t);
  double total = static_cast<double>(util::utf8_length(t.value()));
  // For "hello" with start 0 and length 3, first is 0 and end is 3; from becomes 1 and to stays 3,
  // so positions 1 and 2 give "he".
  double from = std::max(first, 1.0);
  double to = std::min(end, total + 1);
  if (to <= from) return literal_like("", t);
  std::string_view v = t.value();
  // Positions count from 1, byte offsets from 0. After the clamping both bounds lie between 1 and
  // total + 1, so the casts to an unsigned type stay in range.
  std::size_t b = byte_offset(v, static_cast<std::size_t>(from - 1));
  std::size_t e = byte_offset(v, static_cast<std::size_t>(to - 1));
  return literal_like(std::string(v.substr(b, e - b)), t);
}

FunctionResult ucase(const rdf::Term& t) {
  if (!is_string_literal(t)) return std::nullopt;
  return literal_like(util::to_upper_case(t.value()), t);
}

FunctionResult lcase(const rdf::Term& t) {
  if (!is_string_literal(t)) return std::nullopt;
  return literal_like(util::to_lower_case(t.value()), t);
}

BoolResult strstarts(const rdf::Term& a, const rdf::Term& b) {
  if (!compatible_arguments(a, b)) return std::nullopt;
  return a.value().starts_with(b.value());
}

BoolResult strends(const rdf::Term& a, const rdf::Term& b) {
  if (!compatible_arguments(a, b)) return std::nullopt;
  return a.value().ends_with(b.value());
}

BoolResult contains(const rdf::Term& a, const rdf::Term& b) {
  if (!compatible_arguments(a, b)) return std::nullopt;
  return a.value().find(b.value()) != std::string::npos;
}

FunctionResult strbefore(const rdf::Term& a, const rdf::Term& b) {
  if (!compatible_arguments(a, b)) return std::nullopt;
  // A byte search is enough: in valid UTF-8 a match starts and ends on code point boundaries.
  std::size_t at = a.value().find(b.value());
  // No match gives an untagged empty literal. An empty b is found at 0 instead, and that empty
  // result keeps the tag of a.
  if (at == std::string::npos) return rdf::Term::literal("");
  return literal_like(a.value().substr(0, at), a);
}

FunctionResult strafter(const rdf::Term& a, const rdf::Term& b) {
  if (!compatible_arguments(a, b)) return std::nullopt;
  std::size_t at = a.value().find(b.value());
  if (at == std::string::npos) return rdf::Term::literal("");
  // "abc"@en after "b" is found at 1, so the text from 2 on gives "c"@en. An empty b returns the
  // whole of a.
  return literal_like(a.value().substr(at + b.value().size()), a);
}

FunctionResult encode_for_uri(const rdf::Term& t) {
  if (!is_string_literal(t)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned so that the shift below gives an index from 0 to 15 for bytes above
  // 127 too. "é" is the bytes C3 A9 and becomes "%C3%A9".
  for (unsigned char c : t.value()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return rdf::Term::literal(std::move(out));
}

// The result keeps a tag (and direction) only when every argument has the same one.
FunctionResult concat(std::span<const rdf::Term* const> args) {
  // The sizes are added up first, so a result past the limit is refused before any text is copied.
  std::size_t size = 0;
  for (const rdf::Term* a : args) size += a->value().size();
  if (size > STRING_LIMIT) return std::nullopt;
  std::string text;
  text.reserve(size);
  const rdf::Term* common = nullptr;
  bool same = true;
  for (const rdf::Term* a : args) {
    if (!is_string_literal(*a)) return std::nullopt;
    text += a->value();
    // The first argument sets the tag to compare with, even when it has none: "a"@en with "b"
    // gives a plain "ab".
    if (!common) {
      common = a;
    } else if (a->language() != common->language() || a->direction() != common->direction()) {
      same = false;
    }
  }
  // With no arguments common is still null, and the result is an empty simple literal.
  if (common && same) return literal_like(std::move(text), *common);
  return rdf::Term::literal(std::move(text));
}

FunctionResult strdt(const rdf::Term& lexical, const rdf::Term& datatype) {
  if (!is_plain_string(lexical) || !datatype.is_iri()) return std::nullopt;
  // Literals of these two datatypes need a language tag, which this function has no argument for;
  // strlang and strlangdir build them.
  if (datatype.value() == rdf::ns::RDF_LANG_STRING || datatype.value() == rdf::ns::RDF_DIR_LANG_STRING)
    return std::nullopt;
  return rdf::Term::typed_literal(lexical.value(), datatype.value());
}

FunctionResult strlang(const rdf::Term& lexical, const rdf::Term& tag) {
  if (!is_plain_string(lexical) || !is_plain_string(tag)) return std::nullopt;
  if (!rdf::is_valid_language_tag(tag.value())) return std::nullopt;
  // Lower-casing makes "EN" and "en" the same tag for compatible_arguments and concat, which
  // compare tags exactly.
  return rdf::Term::lang_literal(lexical.value(), rdf::lowercase_language_tag(tag.value()));
}

FunctionResult strlangdir(const rdf::Term& lexical, const rdf::Term& tag, const rdf::Term& dir) {
  if (!is_plain_string(lexical) || !is_plain_string(tag) || !is_plain_string(dir)) return std::nullopt;
  if (!rdf::is_valid_language_tag(tag.value())) return std::nullopt;
  rdf::Direction d;
  // The direction is matched exactly, so "LTR" or an empty string is an error.
  if (dir.value() == "ltr") {
    d = rdf::Direction::Ltr;
  } else if (dir.value() == "rtl") {
    d = rdf::Direction::Rtl;
  } else {
    return std::nullopt;
  }
  return rdf::Term::lang_literal(lexical.value(), rdf::lowercase_language_tag(tag.value()), d);
}

}  // namespace quarn::sparql::functions
