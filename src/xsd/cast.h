#pragma once
// Typed values of literals, their comparison, and the XPath constructor functions that
// SPARQL calls as casts (xsd:integer(?x), xsd:dateTime(?s), …).
#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "xsd/datatype.h"
#include "xsd/datetime.h"
#include "xsd/duration.h"
#include "xsd/error.h"
#include "xsd/numeric.h"

namespace quarn::xsd {

// A literal's value. String-like types (the string family, anyURI, the binary types) keep
// their canonical text.
struct Value {
  Datatype datatype = Datatype::String;
  std::variant<std::string, bool, Numeric, DateTime, Duration> data;

  std::string canonical() const;
};

// The value of a lexical form of the datatype (an error outside its lexical space).
std::expected<Value, XsdError> parse_value(std::string_view lexical, Datatype datatype);

// SPARQL operator order: numbers with numbers, booleans with booleans (false < true),
// string-like values with each other by code point, dates with dates, durations with
// durations; other pairs and indeterminate pairs are unordered.
std::partial_ordering compare(const Value& a, const Value& b);

// A cast as XPath defines it: the value converted to the target datatype, or an error
// for a value the target cannot take ("abc" to integer, NaN to decimal, 300 to byte) or a
// pair that XPath forbids (date to integer). From xsd:string the text is parsed in the
// target's lexical space after whitespace is trimmed; to xsd:string the canonical text.
std::expected<Value, XsdError> cast(const Value& value, Datatype to);
// The same, from and to lexical forms: the canonical text of the cast value.
std::expected<std::string, XsdError> cast_lexical(std::string_view lexical, Datatype from,
                                                  Datatype to);

}  // namespace quarn::xsd
