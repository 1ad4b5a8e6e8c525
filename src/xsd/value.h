#pragma once
// A literal's typed value, read from its lexical form, and the value order that SPARQL
// operators and SHACL range constraints use.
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

// String-like types (the string family, anyURI, the binary types) keep their canonical
// text; the datatype is the literal's own (xsd:int stays xsd:int, its number an Integer).
struct Value {
  Datatype datatype = Datatype::String;
  std::variant<std::string, bool, Numeric, DateTime, Duration> data;

  std::string canonical() const;
};

// The value of a lexical form of the datatype (an error outside its lexical space).
std::expected<Value, XsdError> parse_value(std::string_view lexical, Datatype datatype);

// SPARQL operator order: numbers with numbers, booleans with booleans (false < true),
// members of the string family with each other by code point, anyURIs with anyURIs,
// dates with dates of the same type, durations with durations; binary values are only
// equal or unordered; other pairs and indeterminate pairs are unordered.
std::partial_ordering compare(const Value& a, const Value& b);

}  // namespace quarn::xsd
