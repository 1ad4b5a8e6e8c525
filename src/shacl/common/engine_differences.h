#pragma once
// EngineDifferences: where the two engines answer differently on purpose, one row per engine.
// These are the differences README lists under "SHACL: both engines"; the code that implements
// each one reads its engine's row (or checks it with a static_assert where the engine's code
// is the rule itself), so a reader finds every deliberate difference here, and changing one
// engine's rule starts from its row.
#include <cstdint>

#include "xsd/lexical.h"

namespace quarn::shacl {

// Shape checks nest at most this deep in both engines: a top-level check (of a focus node, or
// of an sh:targetWhere candidate) is at depth 0, and every shape a check reaches through a
// shape-valued constraint (sh:property as much as sh:node, sh:not, sh:and, sh:or, sh:xone,
// sh:qualifiedValueShape, sh:someValue, sh:nodeByExpression, sh:reifierShape, sh:memberShape)
// is checked one level deeper; a check at depth 48 runs and one at depth 49 is refused.
inline constexpr std::uint32_t SHAPE_NESTING_LIMIT = 48;

// The datatypes whose lexical forms both engines check for sh:datatype: the numeric types and
// xsd:boolean.
inline constexpr xsd::DatatypeSet NUMBERS_AND_BOOLEANS{
    xsd::Datatype::Integer,        xsd::Datatype::NonPositiveInteger,
    xsd::Datatype::NegativeInteger, xsd::Datatype::Long,
    xsd::Datatype::Int,            xsd::Datatype::Short,
    xsd::Datatype::Byte,           xsd::Datatype::NonNegativeInteger,
    xsd::Datatype::UnsignedLong,   xsd::Datatype::UnsignedInt,
    xsd::Datatype::UnsignedShort,  xsd::Datatype::UnsignedByte,
    xsd::Datatype::PositiveInteger, xsd::Datatype::Decimal,
    xsd::Datatype::Float,          xsd::Datatype::Double,
    xsd::Datatype::Boolean,
};

struct EngineDifferences {
  // Which result severities make a validation not conform.
  enum class Conformance {
    AllButDebugAndTrace,   // every severity but sh:Debug and sh:Trace, a custom one included
    ViolationWarningInfo,  // only sh:Violation, sh:Warning and sh:Info
  };
  Conformance conformance;
  // sh:flags "q" takes the pattern literally; otherwise "q" is ignored.
  bool reads_flag_q;
  // An sh:flags character outside "smixq" is refused; otherwise it is ignored.
  bool refuses_unknown_flags;
  // A parameter read once takes its lowest-numbered value, and any term whose text is "true"
  // is a true flag (otherwise a flag is a literal whose lexical form is "true").
  bool lowest_value_and_text_flags;
  // Nesting beyond SHAPE_NESTING_LIMIT says "recursion limit exceeded: shapes nested more than
  // 48 deep; ..." (otherwise "shape references nest more than 48 deep").
  bool nesting_says_recursion_limit;
  // A shape is an implicit class target when it is a SHACL instance of rdfs:Class or
  // sh:ShapeClass, its types followed up rdfs:subClassOf in the shapes graph; otherwise when it
  // has rdf:type rdfs:Class or sh:ShapeClass itself.
  bool implicit_class_through_subclasses;
  // How sh:datatype reads a literal's lexical form: which datatypes it checks and how far it
  // departs from XML Schema's rules for them (README lists the native engine's leniencies
  // under "SHACL: native engine").
  xsd::LexicalLeniency lexical_forms;
};

inline constexpr EngineDifferences NATIVE_ENGINE{
    .conformance = EngineDifferences::Conformance::AllButDebugAndTrace,
    .reads_flag_q = false,
    .refuses_unknown_flags = false,
    .lowest_value_and_text_flags = false,
    .nesting_says_recursion_limit = false,
    .implicit_class_through_subclasses = false,
    // Numbers, booleans, dateTime and dateTimeStamp (no timezone needed) and the three duration
    // types are checked; an xsd:integer fits 64 bits and the other integer types 128, a
    // decimal xsd::Decimal's precision; doubles and floats take inf, infinity and nan in any
    // letter case. Strings, dates, times and the g-types are not checked.
    .lexical_forms =
        {
            .checked = NUMBERS_AND_BOOLEANS.with(
                {xsd::Datatype::DateTime, xsd::Datatype::DateTimeStamp, xsd::Datatype::Duration,
                 xsd::Datatype::YearMonthDuration, xsd::Datatype::DayTimeDuration}),
            .integer_width = xsd::IntegerWidth::Bits64,
            .derived_integer_width = xsd::IntegerWidth::Bits128,
            .decimal_within_precision = true,
            .float_words = xsd::FloatWords::AnyCase,
            .date_time_stamp_needs_timezone = false,
        },
};

inline constexpr EngineDifferences ADAPTED_ENGINE{
    .conformance = EngineDifferences::Conformance::ViolationWarningInfo,
    .reads_flag_q = true,
    .refuses_unknown_flags = true,
    .lowest_value_and_text_flags = true,
    .nesting_says_recursion_limit = true,
    .implicit_class_through_subclasses = true,
    // Numbers, booleans, date, dateTime, time and xsd:duration are checked by XML Schema's
    // rules, integers and decimals of any length; strings, dateTimeStamp, the g-types and the
    // two derived duration types are not checked.
    .lexical_forms =
        {
            .checked = NUMBERS_AND_BOOLEANS.with({xsd::Datatype::Date, xsd::Datatype::DateTime,
                                                  xsd::Datatype::Time, xsd::Datatype::Duration}),
            .integer_width = xsd::IntegerWidth::Any,
            .derived_integer_width = xsd::IntegerWidth::Any,
            .decimal_within_precision = false,
            .float_words = xsd::FloatWords::Xsd,
            .date_time_stamp_needs_timezone = true,
        },
};

}  // namespace quarn::shacl
