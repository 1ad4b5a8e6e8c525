/*
 * Packs small literals into the payload of a TermId and unpacks them again, so that they need no
 * dictionary entry. encode_inline chooses an encoder by datatype, and decode_inline reverses it by
 * the id's kind. An encoder accepts a literal only if decoding gives back exactly the same text;
 * for others it returns nullopt. Both directions share the constants and bit layouts below, so a
 * change to one side must be matched on the other.
 */
#include "core/inline.h"

#include <cstdio>
#include <cstring>

#include "rdf/vocab.h"
#include "util/utf8.h"
#include "xsd/datetime.h"
#include "xsd/float_format.h"

namespace quarn::core {

namespace {

// Adding it maps -2^59..2^59 - 1 to 0..2^60 - 1, so payloads compare as unsigned numbers in the
// order of their values. Integers and dateTime seconds both use it.
constexpr std::uint64_t INTEGER_OFFSET = std::uint64_t{1} << 59;  // payload of the value 0
constexpr std::int64_t INTEGER_MIN = -(std::int64_t{1} << 59);
constexpr std::int64_t INTEGER_MAX = (std::int64_t{1} << 59) - 1;
// The low four bits of a Small payload tell strings (1) from booleans (0), which keeps the empty
// string, 0x01, apart from false, 0.
constexpr std::uint64_t SMALL_STRING_TAG = 0x1;
constexpr std::uint64_t SMALL_TRUE = 0x10;
constexpr std::size_t SMALL_STRING_MAX = 6;

// Canonical integer text: an optional '-', then digits without leading zeros ("0" alone).
std::optional<std::int64_t> parse_canonical_integer(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;  // empty, or a lone sign
  // Reading s[0] is valid here because the check above has already returned for empty text.
  if (s[0] == '+') return std::nullopt;    // a plus sign is never canonical
  if (s[i] == '0' && (s.size() - i > 1 || negative)) return std::nullopt;  // 05, -0
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    int digit = s[i] - '0';
    // Digits are added with their sign, so no final negation is needed: "-12" goes 0, -1, -10,
    // -12. Text beyond 64 bits ends as nullopt instead of wrapping.
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, negative ? -digit : digit, &value))
      return std::nullopt;
  }
  return value;
}

// The order-preserving 32-bit image of a float's bit pattern, and back.
std::uint64_t float_image(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Positive floats get the top bit set; negative ones are inverted, so a larger magnitude sorts
  // lower. -2.0 gives 0x3FFFFFFF, -1.0 gives 0x407FFFFF and 1.0 gives 0xBF800000.
  return (bits & 0x80000000u) == 0 ? (bits | 0x80000000u) : (~bits & 0xFFFFFFFFu);
}

float float_from_image(std::uint32_t image) {
  std::uint32_t bits = (image & 0x80000000u) != 0 ? (image & 0x7FFFFFFFu) : ~image;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::optional<TermId> encode_string(std::string_view s) {
  // Bytes that are not UTF-8 would not decode again: such a literal stays in the dictionary.
  if (s.size() > SMALL_STRING_MAX || !util::is_valid_utf8(s)) return std::nullopt;
  std::uint64_t payload = SMALL_STRING_TAG | (std::uint64_t{s.size()} << 4);
  // The first byte takes bits 52 to 59 and the sixth bits 12 to 19, clear of the length at bit 4.
  // "ab" becomes 0x61 << 52 | 0x62 << 44 | 0x21. Payloads therefore sort by bytes first, then by
  // length.
  for (std::size_t i = 0; i < s.size(); ++i)
    payload |= std::uint64_t{static_cast<unsigned char>(s[i])} << (52 - 8 * i);
  return TermId::from_parts(TermKind::Small, payload);
}

std::optional<TermId> encode_float(std::string_view s) {
  auto value = xsd::parse_float(s);
  if (!value || *value != *value) return std::nullopt;  // unparsable or NaN
  // Only the value is stored, so any spelling other than the formatter's would be lost.
  if (xsd::format_float(*value) != s) return std::nullopt;
  return TermId::from_parts(TermKind::Float, float_image(*value));
}

std::optional<TermId> encode_date_time(std::string_view s) {
  // The payload holds UTC seconds without a zone, so text with another offset, or none, could not
  // be restored.
  if (s.empty() || s.back() != 'Z') return std::nullopt;
  auto value = xsd::DateTime::parse(s, xsd::Datatype::DateTime);
  if (!value || value->canonical() != s) return std::nullopt;
  std::int64_t year = *value->year();
  // Whole seconds cannot hold a fraction, and the decoder writes and accepts only the years 1 to
  // 9999.
  if (year < 1 || year > 9999 || s.find('.') != std::string_view::npos) return std::nullopt;
  // Seconds since 1970, negative before it: 1969-12-31T23:59:59Z is -86400 + 86399 = -1, stored as
  // 2^59 - 1.
  std::int64_t seconds = days_from_civil(year, static_cast<unsigned>(*value->month()),
                                         static_cast<unsigned>(*value->day())) *
                             86400 +
                         *value->hour() * 3600 + *value->minute() * 60 +
                         *value->second()->to_int64();
  return TermId::from_parts(TermKind::DateTime,
                            static_cast<std::uint64_t>(seconds) + INTEGER_OFFSET);
}

}  // namespace

std::optional<TermId> encode_inline(const rdf::Term& literal) {
  // The inline forms have no room for a language tag, so tagged literals are refused.
  if (!literal.is_literal() || literal.has_language()) return std::nullopt;
  const std::string& datatype = literal.datatype();
  std::string_view lexical = literal.value();
  if (datatype == rdf::ns::XSD_STRING) return encode_string(lexical);
  if (datatype == rdf::ns::XSD_BOOLEAN) {
    if (lexical == "true") return TermId::from_parts(TermKind::Small, SMALL_TRUE);
    if (lexical == "false") return TermId::from_parts(TermKind::Small, 0);
    return std::nullopt;
  }
  if (datatype == rdf::ns::XSD_INTEGER) {
    auto value = parse_canonical_integer(lexical);
    if (!value || *value < INTEGER_MIN || *value > INTEGER_MAX) return std::nullopt;
    // The cast of a negative value wraps and the addition wraps back: -1 becomes 2^59 - 1.
    return TermId::from_parts(TermKind::Integer, static_cast<std::uint64_t>(*value) + INTEGER_OFFSET);
  }
  if (datatype == rdf::ns::XSD_FLOAT) return encode_float(lexical);
  if (datatype == rdf::ns::XSD_DATE_TIME) return encode_date_time(lexical);
  return std::nullopt;
}

// Returns nullopt for kinds without an inline form and for the malformed payloads that the checks
// below catch.
std::optional<rdf::Term> decode_inline(TermId id) {
  std::uint64_t payload = id.payload();
  switch (id.kind()) {
    case TermKind::Integer: {
      auto value = static_cast<std::int64_t>(payload - INTEGER_OFFSET);
      return rdf::Term::typed_literal(std::to_string(value), std::string(rdf::ns::XSD_INTEGER));
    }
    case TermKind::Float: {
      float value = float_from_image(static_cast<std::uint32_t>(payload & 0xFFFFFFFFu));
      return rdf::Term::typed_literal(xsd::format_float(value), std::string(rdf::ns::XSD_FLOAT));
    }
    case TermKind::DateTime: {
      auto text = civil_from_days(static_cast<std::int64_t>(payload - INTEGER_OFFSET));
      if (!text) return std::nullopt;
      return rdf::Term::typed_literal(std::move(*text), std::string(rdf::ns::XSD_DATE_TIME));
    }
    case TermKind::Small: {
      if ((payload & 0xF) == 0)
        return rdf::Term::typed_literal((payload & SMALL_TRUE) != 0 ? "true" : "false",
                                        std::string(rdf::ns::XSD_BOOLEAN));
      if ((payload & 0xF) != SMALL_STRING_TAG) return std::nullopt;
      std::size_t length = (payload >> 4) & 0xFF;
      // The length field can read up to 255. Checking it first keeps the shift below from going
      // negative, as it would at i = 7.
      if (length > SMALL_STRING_MAX) return std::nullopt;
      std::string bytes(length, '\0');
      for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((payload >> (52 - 8 * i)) & 0xFF);
      if (!util::is_valid_utf8(bytes)) return std::nullopt;
      return rdf::Term::literal(std::move(bytes));
    }
    default: return std::nullopt;
  }
}

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  return xsd::days_from_civil(year, static_cast<int>(month), static_cast<int>(day));
}

// Takes seconds since 1970, not days, and writes the same fixed form that encode_date_time
// accepts.
std::optional<std::string> civil_from_days(std::int64_t seconds) {
  // Floor division: the seconds of the day lie in 0..86399 also before 1970.
  std::int64_t days = seconds / 86400 - (seconds % 86400 < 0);
  // For -1, days is 0 - 1 = -1 and secs is 86399, which prints as 1969-12-31T23:59:59Z.
  std::int64_t secs = seconds - days * 86400;
  xsd::CivilDate date = xsd::civil_from_days(days);
  // A payload can hold seconds far outside these years, which four digits could not show.
  if (date.year < 1 || date.year > 9999) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(date.year),
                date.month, date.day, static_cast<int>(secs / 3600),
                static_cast<int>(secs % 3600 / 60), static_cast<int>(secs % 60));
  return std::string(text);
}

}  // namespace quarn::core
