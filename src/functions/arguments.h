#pragma once
// Reading the arguments of the fn:, afn: and spif: functions, and building their results.
// The functions are lenient: they read the string value of any term and numbers out of any
// literal whatever its datatype, and answer with simple literals, xsd:integer, xsd:double or
// xsd:boolean literals.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rdf/term.h"

namespace quarn::functions {

using Result = std::optional<rdf::Term>;
using Arguments = std::span<const rdf::Term>;

// The string value: an IRI's text, a blank node's label, a literal's lexical form (datatype,
// language tag and direction ignored); nothing for a triple term.
std::optional<std::string_view> string_argument(const rdf::Term& term);

// A decimal number: optional sign, digits with an optional "." and fraction (at least one
// digit in all), optional exponent; or inf, infinity, nan in any letter case. The nearest
// double; too large gives an infinity. Nothing when the text does not fit.
std::optional<double> read_decimal(std::string_view text);
// An optional sign and decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view text);

// A literal's lexical form read as a decimal number; nothing for other terms.
std::optional<double> number_argument(const rdf::Term& term);
// A literal's lexical form read as an integer, or else as a decimal number rounded half away
// from zero and limited to the 64-bit range (NaN gives 0); nothing for other terms.
std::optional<std::int64_t> integer_argument(const rdf::Term& term);

// Component k (0 year, 1 month, 2 day, 3 hours, 4 minutes, 5 seconds) of a date or date-time
// text, read leniently: the date part loses its leading "-", the time part its trailing "Z"
// and its zone offset; a fractional field is truncated toward zero.
std::optional<std::int64_t> date_time_component(std::string_view text, int k);

// The number of characters, a malformed byte counting as one.
std::int64_t char_count(std::string_view text);

// The characters [start, start + length) of a text of n characters, start limited to 0..n,
// the end to n; no length runs to the end; a length of 0 or less gives the empty text.
std::string_view char_slice(std::string_view text, std::int64_t start,
                            std::optional<std::int64_t> length);

// The character at `pos`, moving `pos` past it; a malformed byte counts as one U+FFFD.
char32_t next_char(std::string_view text, std::size_t& pos);

// The 25 characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

rdf::Term simple_literal(std::string text);
rdf::Term integer_literal(std::int64_t value);
// Shortest round-trip digits written positionally; "NaN", "INF", "-INF".
rdf::Term double_literal(double value);
rdf::Term boolean_literal(bool value);

}  // namespace quarn::functions
