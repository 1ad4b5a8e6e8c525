/*
 * Turns terms into strings, numbers and character positions for the functions, and turns their
 * results back into literals. A text that does not fit gives nothing instead of an error, and
 * integers are tried exactly before falling back to a double that to_int64 limits. Counting and
 * slicing both step through next_char, so their positions agree even on malformed UTF-8.
 */
#include "functions/arguments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rdf/vocab.h"
#include "util/utf8.h"
#include "xsd/float_format.h"
#include "xsd/number_text.h"

namespace quarn::functions {
namespace {

// A double limited to the 64-bit range, NaN as 0.
std::int64_t to_int64(double value) {
  // NaN has to go first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  // The bound is 2^63, which a double holds exactly, unlike the largest int64, 2^63 - 1. Hence >=
  // here but < below, where -2^63 itself still fits.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Splits at every `separator` (an empty text gives one empty field) and returns field `index`.
std::optional<std::string_view> field(std::string_view text, char separator, int index) {
  // For "2024-05-06" and index 1, one pass leaves "05-06" and the cut at the next separator gives
  // "05". The last field has no separator after it and runs to the end.
  for (int i = 0; i < index; ++i) {
    std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + 1);
  }
  return text.substr(0, text.find(separator));
}

}  // namespace

std::optional<std::string_view> string_argument(const rdf::Term& term) {
  if (term.is_triple()) return std::nullopt;
  return std::string_view(term.value());
}

std::optional<double> read_decimal(std::string_view text) {
  return xsd::read_double(text, xsd::FloatWords::AnyCase);
}

std::optional<std::int64_t> read_integer(std::string_view text) {
  return xsd::read_integer<std::int64_t>(text, xsd::IntegerSigns::PlusOrMinus);
}

std::optional<double> number_argument(const rdf::Term& term) {
  if (!term.is_literal()) return std::nullopt;
  return read_decimal(term.value());
}

std::optional<std::int64_t> integer_argument(const rdf::Term& term) {
  if (!term.is_literal()) return std::nullopt;
  // The exact reading keeps "9007199254740993", which a double would turn into ...992. "-2.5"
  // falls through and gives -3, and "9223372036854775808", one too large, is limited to the
  // maximum.
  if (auto i = read_integer(term.value())) return i;
  auto d = read_decimal(term.value());
  if (!d) return std::nullopt;
  return to_int64(std::round(*d));
}

std::optional<std::int64_t> date_time_component(std::string_view text, int k) {
  std::size_t t = text.find('T');
  std::string_view date = text.substr(0, t);
  std::string_view time = t == std::string_view::npos ? std::string_view() : text.substr(t + 1);
  while (!date.empty() && date.front() == '-') date.remove_prefix(1);
  while (!time.empty() && time.back() == 'Z') time.remove_suffix(1);
  // With "07:08:09.5+02:00" this leaves "07:08:09.5", so k = 5 reads field 2, "09.5", and gives 9.
  // Without a "T" the time is empty and k from 3 to 5 gives nothing.
  time = time.substr(0, time.find_first_of("+-"));
  std::optional<std::string_view> f = k < 3 ? field(date, '-', k) : field(time, ':', k - 3);
  if (!f) return std::nullopt;
  if (auto i = read_integer(*f)) return i;
  auto d = read_decimal(*f);
  if (!d) return std::nullopt;
  return to_int64(std::trunc(*d));
}

std::int64_t char_count(std::string_view text) {
  std::int64_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) next_char(text, pos);
  return n;
}

std::string_view char_slice(std::string_view text, std::int64_t start,
                            std::optional<std::int64_t> length) {
  std::int64_t n = char_count(text);
  std::int64_t first = std::clamp<std::int64_t>(start, 0, n);
  std::int64_t end = n;
  // Taking the minimum before adding keeps first + length from overflowing for a huge length. The
  // length counts from the limited start: start -2 with length 3 gives characters 0 to 2.
  if (length) end = *length <= 0 ? first : first + std::min(*length, n - first);
  // Byte offsets of the characters `first` and `end`.
  std::size_t pos = 0, from = 0;
  for (std::int64_t i = 0; i < end; ++i) {
    if (i == first) from = pos;
    next_char(text, pos);
  }
  // When both are equal the loop never sets `from`, and the substr below would return everything
  // before `first` instead of the empty text.
  if (first == end) return {};
  return text.substr(from, pos - from);
}

char32_t next_char(std::string_view text, std::size_t& pos) {
  if (auto c = util::decode_utf8(text, pos)) return *c;
  // Moving on by one byte guarantees progress, which the loops over a text rely on to end.
  ++pos;
  return U'\uFFFD';
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

rdf::Term simple_literal(std::string text) { return rdf::Term::literal(std::move(text)); }

rdf::Term integer_literal(std::int64_t value) {
  return rdf::Term::typed_literal(std::to_string(value), std::string(rdf::ns::XSD_INTEGER));
}

rdf::Term double_literal(double value) {
  return rdf::Term::typed_literal(xsd::format_double(value), std::string(rdf::ns::XSD_DOUBLE));
}

rdf::Term boolean_literal(bool value) {
  return rdf::Term::typed_literal(value ? "true" : "false", std::string(rdf::ns::XSD_BOOLEAN));
}

}  // namespace quarn::functions
