/*
 * Decides whether a text is a lexical form of an XML Schema datatype, and builds the canonical
 * text of one. check_lexical applies the caller's leniency around a strict check, and both
 * is_valid_lexical overloads reduce its answer to a bool. The strict check splits the datatypes in
 * two: those whose grammar is tested here on characters or bytes, and the rest, which parse_value
 * judges. canonical_lexical makes the same split but takes no leniency, so a text that passed a
 * lenient check may still get an error there.
 */
#include "xsd/lexical.h"

#include "util/hex.h"
#include "util/utf8.h"
#include "xsd/decimal.h"
#include "xsd/value.h"

namespace quarn::xsd {

namespace {

// The XML 1.1 character range, which XML Schema 1.1 allows for string values: every
// character but NUL, the surrogates, U+FFFE and U+FFFF.
bool is_xml_char(char32_t c) {
  return (c >= 0x1 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// A colon counts as a start character here; is_name refuses it again where it is not allowed.
bool is_name_start_char(char32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
  return is_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Decodes the text into code points; nothing when it is not well-formed UTF-8 or holds a
// character outside the XML character range.
std::optional<std::u32string> xml_chars(std::string_view s) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Nothing else in the loop moves pos, so its progress rests on decode_utf8 stepping past each
    // character it reads.
    auto c = util::decode_utf8(s, pos);
    if (!c || !is_xml_char(*c)) return std::nullopt;
    out.push_back(*c);
  }
  return out;
}

bool is_normalized(const std::u32string& s) {
  for (char32_t c : s)
    if (c == 0x9 || c == 0xA || c == 0xD) return false;
  return true;
}

bool is_token(const std::u32string& s) {
  if (!is_normalized(s)) return false;
  // The empty text is a token, and must return before front() and back(), which need at least one
  // character.
  if (s.empty()) return true;
  if (s.front() == ' ' || s.back() == ' ') return false;
  return s.find(U"  ") == std::u32string::npos;
}

// NCName when no colon is allowed, Name otherwise.
bool is_name(const std::u32string& s, bool allow_colon) {
  if (s.empty() || !is_name_start_char(s[0])) return false;
  // The first character is tested again on purpose: ":a" passes the start test above, and only
  // this loop refuses its colon for an NCName.
  for (char32_t c : s)
    if (!is_name_char(c) || (!allow_colon && c == ':')) return false;
  return true;
}

// Unlike a Name, this has no rule for the first character: "-1" passes here and fails is_name.
bool is_nmtoken(const std::u32string& s) {
  if (s.empty()) return false;
  for (char32_t c : s)
    if (!is_name_char(c)) return false;
  return true;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*
bool is_language(std::string_view s) {
  std::size_t i = 0;
  // Digits are allowed only after the first hyphen: "en-029" passes, "e1" stops at the digit and
  // fails because that is no hyphen.
  bool first = true;
  while (true) {
    std::size_t begin = i;
    while (i < s.size() && (is_alpha(s[i]) || (!first && is_digit(s[i])))) ++i;
    // An empty part covers the empty text, a doubled hyphen and a trailing one: after "en-" the
    // scan starts at the end of the text and moves nowhere.
    if (i == begin || i - begin > 8) return false;
    if (i == s.size()) return true;
    if (s[i] != '-') return false;
    ++i;
    first = false;
  }
}

bool is_hex_binary(std::string_view s) {
  if (s.size() % 2 != 0) return false;
  for (char c : s)
    if (util::hex_value(c) < 0) return false;
  return true;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The base64 characters without their separating spaces; nothing when the text breaks the
// grammar: single spaces only after a character, length a multiple of four, padding only
// at the end with the unused bits of the last character zero.
std::optional<std::string> base64_compact(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') {
      if (i == 0 || s[i - 1] == ' ') return std::nullopt;
      continue;
    }
    out.push_back(s[i]);
  }
  // The empty text passes from here on, with length 0 and no padding.
  if (out.size() % 4 != 0) return std::nullopt;
  // Counts two '=' at most. A third one, as in "A===", stays among the characters checked below,
  // where base64_value gives -1 and the text is refused.
  std::size_t padding = 0;
  while (padding < 2 && padding < out.size() && out[out.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < out.size(); ++i)
    if (base64_value(out[i]) < 0) return std::nullopt;
  if (padding > 0) {
    // The loop above has shown this character to be in the alphabet, so last is not -1. In "QQ=="
    // it is 16, whose low four bits are zero; in "QR==" it is 17, and the text is refused.
    int last = base64_value(out[out.size() - 1 - padding]);
    // One '=': the last character carries 2 bits of padding; two: 4 bits.
    if ((padding == 1 && (last & 0x3) != 0) || (padding == 2 && (last & 0xF) != 0))
      return std::nullopt;
  }
  return out;
}

XsdError invalid(Datatype datatype, std::string_view lexical) {
  return XsdError{"invalid " + std::string(datatype_iri(datatype)) + " lexical form: \"" +
                  std::string(lexical) + "\""};
}

// Checks the string-like datatypes (those whose values are their texts).
bool string_like_valid(Datatype datatype, std::string_view lexical) {
  // Decoding comes first for every datatype, so malformed UTF-8 is refused even where the check
  // below reads the bytes.
  auto chars = xml_chars(lexical);
  if (!chars) return false;
  switch (datatype) {
    case Datatype::String:
    case Datatype::AnyURI: return true;
    case Datatype::NormalizedString: return is_normalized(*chars);
    case Datatype::Token: return is_token(*chars);
    case Datatype::Language: return is_language(lexical);
    case Datatype::Name: return is_name(*chars, true);
    case Datatype::NCName:
    case Datatype::ID:
    case Datatype::IDREF:
    case Datatype::ENTITY: return is_name(*chars, false);
    case Datatype::NMTOKEN: return is_nmtoken(*chars);
    case Datatype::HexBinary: return is_hex_binary(lexical);
    case Datatype::Base64Binary: return base64_compact(lexical).has_value();
    // A string-derived datatype without a case above would have all its texts refused.
    default: return false;
  }
}

// XML Schema's check, with no leniency.
std::expected<void, XsdError> check_xsd_lexical(Datatype datatype, std::string_view lexical) {
  if (is_string_derived(datatype) || datatype == Datatype::AnyURI ||
      datatype == Datatype::HexBinary || datatype == Datatype::Base64Binary) {
    if (!string_like_valid(datatype, lexical)) return std::unexpected(invalid(datatype, lexical));
    return {};
  }
  auto value = parse_value(lexical, datatype);
  // An unsupported value is not a malformed one, so the text passes; canonical_lexical returns
  // that same error instead.
  if (!value && !value.error().unsupported) return std::unexpected(value.error());
  return {};
}

// Called after the strict check, so the caller reports a failed read as a number too large, not as
// a malformed one.
bool fits(std::string_view lexical, IntegerWidth width) {
  switch (width) {
    case IntegerWidth::Any: return true;
    case IntegerWidth::Bits64:
      return read_integer<std::int64_t>(lexical, IntegerSigns::PlusOrMinus).has_value();
    case IntegerWidth::Bits128:
      return read_integer<__int128>(lexical, IntegerSigns::PlusOrMinus).has_value();
  }
  return true;
}

}  // namespace

std::expected<void, XsdError> check_lexical(Datatype datatype, std::string_view lexical,
                                            const LexicalLeniency& leniency) {
  // A datatype outside the checked set accepts any text.
  if (!leniency.checked.contains(datatype)) return {};
  // This can only widen what is accepted: a text that read_double refuses still goes on to the
  // strict check.
  if ((datatype == Datatype::Double || datatype == Datatype::Float) &&
      leniency.float_words != FloatWords::Xsd && read_double(lexical, leniency.float_words))
    return {};
  // Must follow the test of the checked set, which has to be asked about DateTimeStamp itself.
  // From here on the text is judged as a DateTime.
  if (datatype == Datatype::DateTimeStamp && !leniency.date_time_stamp_needs_timezone)
    datatype = Datatype::DateTime;
  auto checked = check_xsd_lexical(datatype, lexical);
  if (!checked) return checked;
  // Integer has its own width setting, apart from the one shared by the types derived from it.
  if (is_integer_derived(datatype) &&
      !fits(lexical, datatype == Datatype::Integer ? leniency.integer_width
                                                   : leniency.derived_integer_width))
    return std::unexpected(XsdError{"value " + std::string(lexical) + " of " +
                                    std::string(datatype_iri(datatype)) + " is too large"});
  // The parsed value is dropped; Decimal::parse runs only for the error it may give.
  if (datatype == Datatype::Decimal && leniency.decimal_within_precision) {
    auto value = Decimal::parse(lexical);
    if (!value) return std::unexpected(value.error());
  }
  return {};
}

bool is_valid_lexical(Datatype datatype, std::string_view lexical,
                      const LexicalLeniency& leniency) {
  return check_lexical(datatype, lexical, leniency).has_value();
}

// An IRI that names no known datatype makes any text valid.
bool is_valid_lexical(std::string_view datatype_iri, std::string_view lexical,
                      const LexicalLeniency& leniency) {
  auto datatype = datatype_from_iri(datatype_iri);
  return !datatype || is_valid_lexical(*datatype, lexical, leniency);
}

std::expected<std::string, XsdError> canonical_lexical(Datatype datatype,
                                                       std::string_view lexical) {
  if (datatype == Datatype::HexBinary || datatype == Datatype::Base64Binary ||
      is_string_derived(datatype) || datatype == Datatype::AnyURI) {
    if (!string_like_valid(datatype, lexical)) return std::unexpected(invalid(datatype, lexical));
    // string_like_valid has just compacted this same text, so there is a value to dereference. The
    // canonical form is the text without its spaces.
    if (datatype == Datatype::Base64Binary) return *base64_compact(lexical);
    std::string out(lexical);
    // Hex digits become upper case, "0aff" giving "0AFF"; the other datatypes in this branch keep
    // their text unchanged.
    if (datatype == Datatype::HexBinary)
      for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  auto value = parse_value(lexical, datatype);
  if (!value) return std::unexpected(value.error());
  return value->canonical();
}

}  // namespace quarn::xsd
