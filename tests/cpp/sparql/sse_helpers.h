#pragma once
// Shortens printed algebra for golden comparisons: well-known namespaces become prefixes.
#include <string>
#include <string_view>
#include <utility>

namespace quarn::sparql::testing {

inline std::string shorten(std::string text) {
  static constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"<http://www.w3.org/2001/XMLSchema#", "xsd:"},
      {"<http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf:"},
      {"<http://e/", ":"},
  };
  for (const auto& [from, to] : names) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      std::size_t end = text.find('>', at);
      // The closing bracket goes first because end was measured before the front shrinks; the
      // other order would erase the wrong character.
      text.replace(end, 1, "");
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

}  // namespace quarn::sparql::testing
