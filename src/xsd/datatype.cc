/*
 * Maps datatypes to IRIs and back, and answers which family a datatype belongs to. All of it rests
 * on the order of the Datatype enumeration: the name table is indexed by the enumerator's value,
 * and each family is a contiguous run of enumerators. Adding or moving an enumerator means
 * changing the table in step and checking the ends of every run.
 */
#include "xsd/datatype.h"

#include <array>
#include <string>
#include <utility>

namespace quarn::xsd {

namespace {

constexpr std::string_view XSD_NS = "http://www.w3.org/2001/XMLSchema#";

// Local names in the order of the Datatype enumeration.
constexpr std::array<std::string_view, 42> LOCAL_NAMES = {
    "string", "normalizedString", "token", "language", "Name", "NCName", "NMTOKEN", "ID",
    "IDREF", "ENTITY", "boolean", "anyURI", "base64Binary", "hexBinary", "decimal", "integer",
    "nonPositiveInteger", "negativeInteger", "long", "int", "short", "byte",
    "nonNegativeInteger", "unsignedLong", "unsignedInt", "unsignedShort", "unsignedByte",
    "positiveInteger", "float", "double", "dateTime", "dateTimeStamp", "date", "time", "gYear",
    "gYearMonth", "gMonth", "gMonthDay", "gDay", "duration", "yearMonthDuration",
    "dayTimeDuration"};

// Full IRIs, built once.
const std::array<std::string, LOCAL_NAMES.size()>& full_iris() {
  // Built at the first call, under the language's guarantee for concurrent initialisation.
  // datatype_iri returns views into these strings, so they must not be changed afterwards.
  static const auto iris = [] {
    std::array<std::string, LOCAL_NAMES.size()> out;
    for (std::size_t i = 0; i < LOCAL_NAMES.size(); ++i)
      out[i] = std::string(XSD_NS) + std::string(LOCAL_NAMES[i]);
    return out;
  }();
  return iris;
}

// Both ends are included.
bool in_range(Datatype d, Datatype first, Datatype last) {
  return std::to_underlying(d) >= std::to_underlying(first) &&
         std::to_underlying(d) <= std::to_underlying(last);
}

}  // namespace

std::optional<Datatype> datatype_from_iri(std::string_view iri) {
  if (!iri.starts_with(XSD_NS)) return std::nullopt;
  std::string_view local = iri.substr(XSD_NS.size());
  // The position found is itself the enumerator's value. The match is exact and case-sensitive, so
  // "Int" after the namespace finds nothing.
  for (std::size_t i = 0; i < LOCAL_NAMES.size(); ++i)
    if (LOCAL_NAMES[i] == local) return static_cast<Datatype>(i);
  return std::nullopt;
}

std::string_view datatype_iri(Datatype datatype) {
  return full_iris()[std::to_underlying(datatype)];
}

bool is_string_derived(Datatype d) { return in_range(d, Datatype::String, Datatype::ENTITY); }
bool is_integer_derived(Datatype d) {
  // Decimal stands just before Integer and so stays outside this run, though is_numeric includes
  // it.
  return in_range(d, Datatype::Integer, Datatype::PositiveInteger);
}
bool is_numeric(Datatype d) { return in_range(d, Datatype::Decimal, Datatype::Double); }
bool is_date_time_kind(Datatype d) { return in_range(d, Datatype::DateTime, Datatype::GDay); }
bool is_duration_kind(Datatype d) {
  return in_range(d, Datatype::Duration, Datatype::DayTimeDuration);
}

// The 128-bit bounds let one type hold both INT64_MIN and UINT64_MAX. Integer itself falls to the
// default with no bounds, as does a datatype that is not integer-derived, so an empty range does
// not show that the type is an integer.
IntegerRange integer_range(Datatype d) {
  switch (d) {
    case Datatype::NonPositiveInteger: return {std::nullopt, 0};
    case Datatype::NegativeInteger: return {std::nullopt, -1};
    case Datatype::Long: return {INT64_MIN, INT64_MAX};
    case Datatype::Int: return {INT32_MIN, INT32_MAX};
    case Datatype::Short: return {INT16_MIN, INT16_MAX};
    case Datatype::Byte: return {INT8_MIN, INT8_MAX};
    case Datatype::NonNegativeInteger: return {0, std::nullopt};
    case Datatype::UnsignedLong: return {0, UINT64_MAX};
    case Datatype::UnsignedInt: return {0, UINT32_MAX};
    case Datatype::UnsignedShort: return {0, UINT16_MAX};
    case Datatype::UnsignedByte: return {0, UINT8_MAX};
    case Datatype::PositiveInteger: return {1, std::nullopt};
    default: return {};
  }
}

}  // namespace quarn::xsd
