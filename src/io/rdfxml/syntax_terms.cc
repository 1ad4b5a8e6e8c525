/*
 * Splits the names the XML reader reports into namespace, local name and prefix, then tests the
 * parts against the RDF syntax rules. The name checks take an already split XmlName and match only
 * when its uri is the RDF namespace, so a name without a namespace is never forbidden. The text
 * checks work on raw attribute or character data and share no state with them.
 */
#include "io/rdfxml/syntax_terms.h"

#include <initializer_list>

#include "rdf/vocab.h"
#include "util/utf8.h"

namespace quarn::io::rdfxml {
namespace {

// The colon is left out, which is what makes is_ncname reject a prefixed name such as "a:b".
bool name_start_char(char32_t c) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool name_char(char32_t c) {
  return name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool in(std::string_view local, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (n == local) return true;
  return false;
}

}  // namespace

// raw must be a non-null, NUL-terminated string; parts that are absent keep their XmlName
// defaults.
XmlName split_name(const char* raw) {
  std::string_view s(raw);
  XmlName n;
  auto a = s.find(NAME_SEPARATOR);
  if (a == std::string_view::npos) {
    n.local = s;
    return n;
  }
  n.uri = s.substr(0, a);
  auto b = s.find(NAME_SEPARATOR, a + 1);
  if (b == std::string_view::npos) {
    n.local = s.substr(a + 1);
  } else {
    // For "u<sep>name<sep>p", a is 1 and b is 6, so the local name is the 4 characters from index
    // 2.
    n.local = s.substr(a + 1, b - a - 1);
    n.prefix = s.substr(b + 1);
  }
  return n;
}

bool is_rdf(const XmlName& n, std::string_view local) { return n.uri == rdf::ns::RDF && n.local == local; }

bool is_ws(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool is_ncname(std::string_view s) {
  std::size_t pos = 0;
  bool first = true;
  while (pos < s.size()) {
    // decode_utf8 moves pos past the character it reads; the loop relies on that to end.
    auto c = util::decode_utf8(s, pos);
    if (!c || !(first ? name_start_char(*c) : name_char(*c))) return false;
    first = false;
  }
  // Still true only for empty input, which is therefore no NCName.
  return !first;
}

// Description is absent here because a node element may carry it, while li is refused.
bool forbidden_node_name(const XmlName& n) {
  return n.uri == rdf::ns::RDF && in(n.local, {"RDF", "ID", "about", "parseType", "resource", "nodeID", "datatype",
                                              "li", "aboutEach", "aboutEachPrefix", "bagID", "version",
                                              "annotation", "annotationNodeID"});
}

// The reverse of the node rule: li is allowed and Description refused.
bool forbidden_property_name(const XmlName& n) {
  return n.uri == rdf::ns::RDF && in(n.local, {"RDF", "ID", "about", "parseType", "resource", "nodeID", "datatype",
                                              "Description", "aboutEach", "aboutEachPrefix", "bagID", "version",
                                              "annotation", "annotationNodeID"});
}

// Strictest of the three, refusing both Description and li.
bool forbidden_attribute_name(const XmlName& n) {
  return n.uri == rdf::ns::RDF && in(n.local, {"RDF", "ID", "about", "parseType", "resource", "nodeID", "datatype",
                                              "Description", "li", "aboutEach", "aboutEachPrefix", "bagID",
                                              "version", "annotation", "annotationNodeID"});
}

}  // namespace quarn::io::rdfxml
