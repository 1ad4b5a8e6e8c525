#pragma once
// Inline literal encoding: canonical xsd:integer in [-2^59, 2^59), canonical xsd:float,
// canonical UTC xsd:dateTime with whole seconds and years 1-9999, xsd:boolean, and simple
// literals of at most 6 bytes live in the TermId itself.
#include <cstdint>
#include <optional>
#include <string>

#include "core/term_id.h"
#include "rdf/term.h"

namespace quarn::core {

std::optional<TermId> encode_inline(const rdf::Term& literal);
std::optional<rdf::Term> decode_inline(TermId id);

// Days from 1970-01-01 to the proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// The canonical dateTime text of signed seconds since the epoch; nothing outside years 1-9999.
std::optional<std::string> civil_from_days(std::int64_t seconds);

}  // namespace quarn::core
