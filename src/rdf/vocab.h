/*
 * Gives the RDF, RDFS, XSD and OWL namespaces and a set of full IRIs as compile-time string views
 * over literals, so using one allocates nothing, a view may be kept for the life of the program,
 * and comparing goes by content.
 */
#pragma once
// Namespace and datatype IRIs that the term model and the parsers need by name.
#include <string_view>

namespace quarn::rdf::ns {

// Each namespace ends in its `#`, so a local name can follow directly: XSD and then `integer`
// spells the same text as XSD_INTEGER.
inline constexpr std::string_view RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view RDFS = "http://www.w3.org/2000/01/rdf-schema#";
inline constexpr std::string_view XSD = "http://www.w3.org/2001/XMLSchema#";
inline constexpr std::string_view OWL = "http://www.w3.org/2002/07/owl#";

// The full IRIs are literals of their own, not built from the namespaces above, so a change to one
// must be made in both places.
inline constexpr std::string_view XSD_STRING = "http://www.w3.org/2001/XMLSchema#string";
inline constexpr std::string_view XSD_BOOLEAN = "http://www.w3.org/2001/XMLSchema#boolean";
inline constexpr std::string_view XSD_INTEGER = "http://www.w3.org/2001/XMLSchema#integer";
inline constexpr std::string_view XSD_DECIMAL = "http://www.w3.org/2001/XMLSchema#decimal";
inline constexpr std::string_view XSD_DOUBLE = "http://www.w3.org/2001/XMLSchema#double";
inline constexpr std::string_view XSD_FLOAT = "http://www.w3.org/2001/XMLSchema#float";
inline constexpr std::string_view XSD_DATE_TIME = "http://www.w3.org/2001/XMLSchema#dateTime";
inline constexpr std::string_view RDF_LANG_STRING =
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";
inline constexpr std::string_view RDF_DIR_LANG_STRING =
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#dirLangString";
inline constexpr std::string_view RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
inline constexpr std::string_view RDF_FIRST = "http://www.w3.org/1999/02/22-rdf-syntax-ns#first";
inline constexpr std::string_view RDF_REST = "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest";
inline constexpr std::string_view RDF_NIL = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";
inline constexpr std::string_view RDF_REIFIES = "http://www.w3.org/1999/02/22-rdf-syntax-ns#reifies";

}  // namespace quarn::rdf::ns
