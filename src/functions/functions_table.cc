#include "functions/functions_table.h"

#include "functions/library.h"

namespace quarn::functions {

const std::array<FunctionEntry, 49> functions_table = {{
    // fn:
    {"upper-case", upper_case},
    {"lower-case", lower_case},
    {"string-length", string_length},
    {"string", string_value},
    {"concat", concat},
    {"substring", substring},
    {"substring-before", substring_before},
    {"substring-after", substring_after},
    {"contains", contains},
    {"starts-with", starts_with},
    {"ends-with", ends_with},
    {"normalize-space", normalize_space},
    {"translate", translate},
    {"compare", compare},
    {"abs", abs_value},
    {"ceiling", ceiling_value},
    {"floor", floor_value},
    {"round", round_half_away},
    {"not", logical_not},
    {"boolean", boolean},
    {"year-from-dateTime", year_from_date_time},
    {"month-from-dateTime", month_from_date_time},
    {"day-from-dateTime", day_from_date_time},
    {"hours-from-dateTime", hours_from_date_time},
    {"minutes-from-dateTime", minutes_from_date_time},
    {"seconds-from-dateTime", seconds_from_date_time},
    // afn:
    {"localname", local_name},
    {"namespace", name_space},
    {"substr", substring_from_zero},
    {"substring", substring_from_zero},
    {"strjoin", str_join},
    {"sprintf", format_string},
    {"pi", pi},
    {"e", e},
    {"sqrt", square_root},
    {"min", minimum},
    {"max", maximum},
    // spif:
    {"trim", trim},
    {"indexOf", index_of},
    {"lastIndexOf", last_index_of},
    {"buildString", build_string},
    {"upperCase", upper_case},
    {"lowerCase", lower_case},
    {"titleCase", title_case},
    {"unCamelCase", un_camel_case},
    {"encodeURL", encode_url},
    {"decodeURL", decode_url},
    {"generateUUID", generate_uuid},
    {"name", local_name},
}};

std::vector<std::pair<std::string, ExtensionFunction>> expand_functions_table() {
  std::vector<std::pair<std::string, ExtensionFunction>> out;
  out.reserve(functions_table.size());
  for (std::size_t row = 0; row < functions_table.size(); ++row) {
    std::string_view ns = row < 26 ? FN_NS : row < 37 ? AFN_NS : SPIF_NS;
    out.emplace_back(std::string(ns) + std::string(functions_table[row].text),
                     functions_table[row].function);
  }
  return out;
}

}  // namespace quarn::functions
