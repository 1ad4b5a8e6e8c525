/*
 * Builds RDF literal terms from a value and its tag, direction or datatype, handing back a message
 * instead of a term when one of those parts is refused.
 */
#include "io/literal_terms.h"

#include "rdf/language_tag.h"
#include "rdf/vocab.h"

namespace quarn::io {

std::expected<rdf::Term, std::string> language_literal(std::string value, std::string_view tag,
                                                       std::string_view direction) {
  if (!rdf::is_valid_language_tag(tag))
    return std::unexpected("invalid language tag '" + std::string(tag) + "'");
  // An empty direction stays None and gives a literal with a language tag alone; the match is
  // exact, so "LTR" is refused.
  rdf::Direction dir = rdf::Direction::None;
  if (direction == "ltr")
    dir = rdf::Direction::Ltr;
  else if (direction == "rtl")
    dir = rdf::Direction::Rtl;
  else if (!direction.empty())
    return std::unexpected("invalid base direction '" + std::string(direction) +
                           "' (expected ltr or rtl)");
  return rdf::Term::lang_literal(std::move(value), rdf::lowercase_language_tag(tag), dir);
}

std::optional<std::string> refused_datatype(std::string_view datatype) {
  if (datatype == rdf::ns::RDF_LANG_STRING || datatype == rdf::ns::RDF_DIR_LANG_STRING)
    return "the datatype " + std::string(datatype) + " needs a language tag";
  return std::nullopt;
}

std::expected<rdf::Term, std::string> typed_literal(std::string value, std::string datatype) {
  // The check comes before the move below, while datatype still holds its text; nothing here
  // checks the value against the datatype.
  if (auto refused = refused_datatype(datatype)) return std::unexpected(std::move(*refused));
  return rdf::Term::typed_literal(std::move(value), std::move(datatype));
}

}  // namespace quarn::io
