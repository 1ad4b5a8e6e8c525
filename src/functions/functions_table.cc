/*
 * Binds function IRIs to the functions that answer them, as one compile-time array that
 * functions_table() hands out as a read-only span. The registration code walks that span from
 * front to back, so the row order here is the order of registration.
 */
#include "functions/functions_table.h"

#include <array>

#include "functions/library.h"

namespace quarn::functions {
namespace {

// Adjacent string literals join at compile time, so FN "abs" is one full IRI. The three macros are
// undefined again right after the table.
#define FN "http://www.w3.org/2005/xpath-functions#"
#define AFN "http://jena.apache.org/ARQ/function#"
#define SPIF "http://spinrdf.org/spif#"

// std::to_array takes the length from the rows, so a new row needs no count changed. Local names
// are matched by exact bytes, so "indexOf" and "indexof" would be different keys. fn:substring
// counts from 1, while afn:substring counts from 0 and takes an end index, so their rows must not
// share a function.
constexpr auto FUNCTIONS_TABLE = std::to_array<FunctionEntry>({
    {FN "upper-case", upper_case},
    {FN "lower-case", lower_case},
    {FN "string-length", string_length},
    {FN "string", string_value},
    {FN "concat", concat},
    {FN "substring", substring},
    {FN "substring-before", substring_before},
    {FN "substring-after", substring_after},
    {FN "contains", contains},
    {FN "starts-with", starts_with},
    {FN "ends-with", ends_with},
    {FN "normalize-space", normalize_space},
    {FN "translate", translate},
    {FN "compare", compare},
    {FN "abs", abs_value},
    {FN "ceiling", ceiling_value},
    {FN "floor", floor_value},
    {FN "round", round_half_away},
    {FN "not", logical_not},
    {FN "boolean", boolean},
    {FN "year-from-dateTime", year_from_date_time},
    {FN "month-from-dateTime", month_from_date_time},
    {FN "day-from-dateTime", day_from_date_time},
    {FN "hours-from-dateTime", hours_from_date_time},
    {FN "minutes-from-dateTime", minutes_from_date_time},
    {FN "seconds-from-dateTime", seconds_from_date_time},
    {AFN "localname", local_name},
    {AFN "namespace", name_space},
    {AFN "substr", substring_from_zero},
    {AFN "substring", substring_from_zero},
    {AFN "strjoin", str_join},
    {AFN "sprintf", format_string},
    {AFN "pi", pi},
    {AFN "e", e},
    {AFN "sqrt", square_root},
    {AFN "min", minimum},
    {AFN "max", maximum},
    {SPIF "trim", trim},
    {SPIF "indexOf", index_of},
    {SPIF "lastIndexOf", last_index_of},
    {SPIF "buildString", build_string},
    {SPIF "upperCase", upper_case},
    {SPIF "lowerCase", lower_case},
    {SPIF "titleCase", title_case},
    {SPIF "unCamelCase", un_camel_case},
    {SPIF "encodeURL", encode_url},
    {SPIF "decodeURL", decode_url},
    {SPIF "generateUUID", generate_uuid},
    {SPIF "name", local_name},
});

#undef FN
#undef AFN
#undef SPIF

}  // namespace

// The span points at an array with static storage, so it stays valid for the whole run.
std::span<const FunctionEntry> functions_table() { return FUNCTIONS_TABLE; }

}  // namespace quarn::functions
