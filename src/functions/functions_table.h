#pragma once
// The 49 fn:, afn: and spif: functions, as local names in three consecutive groups: rows
// 0-25 under fn:, 26-36 under afn:, 37-48 under spif:. Four pairs of rows share one function
// (fn:upper-case and spif:upperCase, fn:lower-case and spif:lowerCase, afn:localname and
// spif:name, afn:substr and afn:substring).
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "functions/extension_function.h"

namespace quarn::functions {

inline constexpr std::string_view FN_NS = "http://www.w3.org/2005/xpath-functions#";
inline constexpr std::string_view AFN_NS = "http://jena.apache.org/ARQ/function#";
inline constexpr std::string_view SPIF_NS = "http://spinrdf.org/spif#";

extern const std::array<FunctionEntry, 49> functions_table;

// The 49 rows as (full IRI, function) pairs in table order: the group's namespace followed by
// the row's local name.
std::vector<std::pair<std::string, ExtensionFunction>> expand_functions_table();

}  // namespace quarn::functions
