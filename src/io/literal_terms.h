#pragma once
// Literal terms from the parts the text syntaxes write them in.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "rdf/term.h"

namespace quarn::io {

// "value"@tag or "value"@tag--direction: the tag must be well formed (it is lower-cased), the
// direction "ltr" or "rtl". The error is a message for the caller's syntax error.
std::expected<rdf::Term, std::string> language_literal(std::string value, std::string_view tag,
                                                       std::string_view direction);

// "value"^^datatype: rdf:langString and rdf:dirLangString need a language tag and are refused.
std::expected<rdf::Term, std::string> typed_literal(std::string value, std::string datatype);
// The message typed_literal refuses `datatype` with, or nothing when it takes it.
std::optional<std::string> refused_datatype(std::string_view datatype);

}  // namespace quarn::io
