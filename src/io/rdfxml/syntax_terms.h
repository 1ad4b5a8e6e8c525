#pragma once
// The XML names of RDF/XML: qualified names as the XML reader reports them, the RDF syntax
// names each kind of element or attribute may not carry, and the NCName rule of rdf:ID and
// rdf:nodeID values.
#include <string_view>

#include "io/rdfxml/xml_literal.h"

namespace quarn::io::rdfxml {

// What separates namespace name, local name and prefix in the names the XML reader reports.
inline constexpr char NAME_SEPARATOR = '\x1F';

// "uri<sep>local<sep>prefix", "uri<sep>local" or "local" as a name.
XmlName split_name(const char* raw);

bool is_rdf(const XmlName& n, std::string_view local);
// XML white space only (or nothing).
bool is_ws(std::string_view s);
// An XML NCName.
bool is_ncname(std::string_view s);

// RDF names that no node element, property element or property attribute may carry.
bool forbidden_node_name(const XmlName& n);
bool forbidden_property_name(const XmlName& n);
bool forbidden_attribute_name(const XmlName& n);

}  // namespace quarn::io::rdfxml
