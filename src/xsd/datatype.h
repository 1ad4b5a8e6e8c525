#pragma once
// The XSD datatypes that RDF uses, their IRIs and the facts about them that the value layer
// and its users need (which are numeric, which are integer-derived and their ranges).
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn::xsd {

enum class Datatype : std::uint8_t {
  // string family
  String, NormalizedString, Token, Language, Name, NCName, NMTOKEN, ID, IDREF, ENTITY,
  // other atomic types
  Boolean, AnyURI, Base64Binary, HexBinary,
  // numeric: decimal, its integer-derived types, float and double
  Decimal, Integer, NonPositiveInteger, NegativeInteger, Long, Int, Short, Byte,
  NonNegativeInteger, UnsignedLong, UnsignedInt, UnsignedShort, UnsignedByte, PositiveInteger,
  Float, Double,
  // date and time
  DateTime, DateTimeStamp, Date, Time, GYear, GYearMonth, GMonth, GMonthDay, GDay,
  // durations
  Duration, YearMonthDuration, DayTimeDuration,
};

// The datatype of an XSD IRI ("http://www.w3.org/2001/XMLSchema#int"); nothing otherwise.
std::optional<Datatype> datatype_from_iri(std::string_view iri);
// The full IRI of a datatype.
std::string_view datatype_iri(Datatype datatype);

bool is_string_derived(Datatype datatype);    // String … ENTITY
bool is_integer_derived(Datatype datatype);   // Integer and the types below it
bool is_numeric(Datatype datatype);           // Decimal, integer-derived, Float, Double
bool is_date_time_kind(Datatype datatype);    // DateTime … GDay
bool is_duration_kind(Datatype datatype);     // Duration, YearMonthDuration, DayTimeDuration

// Inclusive bounds of an integer-derived type; a side is absent where the type is unbounded.
struct IntegerRange {
  std::optional<__int128> min;
  std::optional<__int128> max;
};
IntegerRange integer_range(Datatype datatype);

}  // namespace quarn::xsd
