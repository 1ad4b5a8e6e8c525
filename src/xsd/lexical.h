#pragma once
// Lexical-space checks and canonical forms for every datatype of datatype.h: what SHACL's
// sh:datatype and the parsers' ill-typed-literal checks ask. Lexical forms are taken as
// they stand (no whitespace is stripped: " 1" is not an xsd:integer literal).
//
// One checker serves every caller; a caller that reads lexical forms more leniently than XML
// Schema (the SHACL engines' sh:datatype) names how in a LexicalLeniency.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "xsd/datatype.h"
#include "xsd/error.h"
#include "xsd/number_text.h"

namespace quarn::xsd {

// A set of datatypes, one bit per value of Datatype.
class DatatypeSet {
 public:
  constexpr DatatypeSet(std::initializer_list<Datatype> types) {
    for (Datatype t : types) bits_ |= bit(t);
  }
  static constexpr DatatypeSet all() {
    DatatypeSet set{};
    set.bits_ = ~std::uint64_t{0};
    return set;
  }
  constexpr bool contains(Datatype t) const { return (bits_ & bit(t)) != 0; }
  // This set and the given datatypes.
  constexpr DatatypeSet with(std::initializer_list<Datatype> types) const {
    DatatypeSet set(types);
    set.bits_ |= bits_;
    return set;
  }

 private:
  static constexpr std::uint64_t bit(Datatype t) {
    return std::uint64_t{1} << static_cast<unsigned>(t);
  }
  static_assert(static_cast<unsigned>(Datatype::DayTimeDuration) < 64);
  std::uint64_t bits_ = 0;
};

// How large an integer value may be beyond what its type's range says.
enum class IntegerWidth : std::uint8_t {
  Any,      // as many digits as the text has
  Bits64,   // within a signed 64-bit integer
  Bits128,  // within a signed 128-bit integer
};

// Where a caller's check of lexical forms departs from XML Schema's, field by field.
struct LexicalLeniency {
  // The datatypes whose forms are checked; a form of any other datatype is taken as valid.
  DatatypeSet checked;
  // How large an xsd:integer may be.
  IntegerWidth integer_width;
  // How large a value of the other integer types may be on a side their range leaves open
  // (above for xsd:nonNegativeInteger and xsd:positiveInteger, below for the non-positive ones).
  IntegerWidth derived_integer_width;
  // An xsd:decimal must have no more significant digits than xsd::Decimal holds (otherwise
  // any number of digits is a well-formed decimal).
  bool decimal_within_precision;
  // Which special values xsd:double and xsd:float take besides INF, -INF, +INF and NaN.
  FloatWords float_words;
  // An xsd:dateTimeStamp needs a timezone (otherwise it is read as an xsd:dateTime).
  bool date_time_stamp_needs_timezone;
};

// XML Schema's own rules: every datatype checked, integers and decimals of any length.
inline constexpr LexicalLeniency XSD_LEXICAL_FORMS{
    .checked = DatatypeSet::all(),
    .integer_width = IntegerWidth::Any,
    .derived_integer_width = IntegerWidth::Any,
    .decimal_within_precision = false,
    .float_words = FloatWords::Xsd,
    .date_time_stamp_needs_timezone = true,
};

// Nothing when the text is in the datatype's lexical space (and its value in the type's
// range) as the leniency reads it; an error that says why otherwise.
std::expected<void, XsdError> check_lexical(Datatype datatype, std::string_view lexical,
                                            const LexicalLeniency& leniency = XSD_LEXICAL_FORMS);
bool is_valid_lexical(Datatype datatype, std::string_view lexical,
                      const LexicalLeniency& leniency = XSD_LEXICAL_FORMS);
// The same for a datatype IRI; a form of a datatype that is not one of Datatype is valid.
bool is_valid_lexical(std::string_view datatype_iri, std::string_view lexical,
                      const LexicalLeniency& leniency);

// The canonical form of a valid lexical form (string types keep their text, hexBinary
// becomes upper case, base64Binary loses its spaces, numbers, booleans, dates and
// durations take their canonical texts).
std::expected<std::string, XsdError> canonical_lexical(Datatype datatype,
                                                       std::string_view lexical);

}  // namespace quarn::xsd
