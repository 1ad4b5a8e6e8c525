/*
 * Makes the readers' errors, one factory per case, and renders them as text. The factories leave
 * source empty, for a caller to fill in afterwards. Both display forms go through placed_message
 * and differ only in the lead they pass.
 */
#include "io/parse_error.h"

#include <string>

namespace quarn::io {

RdfParseError RdfParseError::io(std::string message) {
  return {Kind::Io, std::move(message), std::nullopt, {}};
}
// Start and end are the same place, so the message shows a single column.
RdfParseError RdfParseError::buffer_limit(std::size_t max, TextPosition at) {
  return {Kind::Io, "Reached the buffer maximal size of " + std::to_string(max), TextRange{at, at}, {}};
}
RdfParseError RdfParseError::text_syntax(std::string message, TextRange location) {
  return {Kind::TextSyntax, std::move(message), location, {}};
}
RdfParseError RdfParseError::json_ld_syntax(std::string message,
                                            std::optional<TextRange> location) {
  return {Kind::JsonLdSyntax, std::move(message), location, {}};
}
RdfParseError RdfParseError::rdf_xml_syntax(std::string message) {
  return {Kind::RdfXmlSyntax, std::move(message), std::nullopt, {}};
}
RdfParseError RdfParseError::plain(std::string message) {
  return {Kind::Message, std::move(message), std::nullopt, {}};
}
RdfParseError RdfParseError::out_of_memory() {
  return {Kind::OutOfMemory, "out of memory", std::nullopt, {}};  // short: no allocation
}

std::string RdfParseError::to_string() const {
  return source.empty() ? placed_message("Parser error ") : source + ": " + placed_message("Parser error ");
}

std::string RdfParseError::detail() const {
  return source.empty() ? placed_message("") : source + ": " + placed_message("");
}

std::string RdfParseError::placed_message(const char* lead) const {
  // The lead is dropped along with the position, so to_string and detail give the same text here.
  if (!location || kind == Kind::Message) return message;
  const TextPosition& s = location->start;
  const TextPosition& e = location->end;
  auto n = [](std::uint64_t v) { return std::to_string(v + 1); };
  // The width is in bytes: offsets 4 to 5 show one column, while a lone two-byte character,
  // offsets 4 to 6, takes a range form.
  if (e.offset <= s.offset + 1)
    return lead + ("at line " + n(s.line) + " column " + n(s.column) + ": " + message);
  // Columns 2 and 6 as stored read "between columns 3 and 7", or "3 and column 7" for JSON-LD.
  if (s.line == e.line)
    return lead + ("at line " + n(s.line) + " between columns " + n(s.column) + " and " +
                   (kind == Kind::JsonLdSyntax ? "column " : "") + n(e.column) + ": " + message);
  return lead + ("between line " + n(s.line) + " column " + n(s.column) + " and line " +
                 n(e.line) + " column " + n(e.column) + ": " + message);
}

}  // namespace quarn::io
