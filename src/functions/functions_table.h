#pragma once
// The fn:, afn: and spif: functions by full IRI, grouped by namespace in registration order.
// Each IRI stands once. A function stands under two IRIs only in four pairs: fn:upper-case and
// spif:upperCase, fn:lower-case and spif:lowerCase, afn:localname and spif:name, afn:substr and
// afn:substring.
#include <span>

#include "functions/extension_function.h"

namespace quarn::functions {

std::span<const FunctionEntry> functions_table();

}  // namespace quarn::functions
