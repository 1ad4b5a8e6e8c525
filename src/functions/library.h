#pragma once
// The functions behind the rows of the fn:, afn: and spif: table, by the file that implements
// them. Each takes the arguments of one call and yields nothing for a call it cannot answer;
// argument counts and readings are as the table's rows say.
#include "functions/arguments.h"

namespace quarn::functions {

// case_functions.cc: Unicode case mapping and properties.
Result upper_case(Arguments a);
Result lower_case(Arguments a);
Result title_case(Arguments a);
Result un_camel_case(Arguments a);

// string_functions.cc: strings compared and searched by bytes, counted in characters.
Result string_length(Arguments a);
Result string_value(Arguments a);
Result concat(Arguments a);
Result substring_before(Arguments a);
Result substring_after(Arguments a);
Result contains(Arguments a);
Result starts_with(Arguments a);
Result ends_with(Arguments a);
Result compare(Arguments a);
Result trim(Arguments a);
Result normalize_space(Arguments a);
Result translate(Arguments a);
Result index_of(Arguments a);
Result last_index_of(Arguments a);
Result local_name(Arguments a);
Result name_space(Arguments a);
Result substring(Arguments a);
Result substring_from_zero(Arguments a);

// number_functions.cc: results as xsd:double.
Result abs_value(Arguments a);
Result ceiling_value(Arguments a);
Result floor_value(Arguments a);
Result round_half_away(Arguments a);
Result square_root(Arguments a);
Result minimum(Arguments a);
Result maximum(Arguments a);
Result pi(Arguments a);
Result e(Arguments a);

// truth_and_time_functions.cc: lexical truth values and date-time components.
Result logical_not(Arguments a);
Result boolean(Arguments a);
Result year_from_date_time(Arguments a);
Result month_from_date_time(Arguments a);
Result day_from_date_time(Arguments a);
Result hours_from_date_time(Arguments a);
Result minutes_from_date_time(Arguments a);
Result seconds_from_date_time(Arguments a);

// format_functions.cc: joining and formatting.
Result str_join(Arguments a);
Result format_string(Arguments a);
Result build_string(Arguments a);

// url_functions.cc: percent encoding.
Result encode_url(Arguments a);
Result decode_url(Arguments a);

// identifier_functions.cc: random identifiers.
Result generate_uuid(Arguments a);

}  // namespace quarn::functions
