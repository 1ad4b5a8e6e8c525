#pragma once
// The one N-Triples writer (RDF 1.2 canonical form): every message and every Python output
// that shows a term uses it. In literals \b \t \n \f \r \" \\ take their two-character
// escapes, the other C0 controls, DEL, U+FFFE and U+FFFF a \u escape with upper-case hex,
// and everything else stands as it is; language tags are written in lower case, with
// "--ltr" or "--rtl" for a base direction; xsd:string literals carry no datatype; triple
// terms are written <<( s p o )>>. IRIs are written as they stand (a character that no IRI
// may hold, should one be there, is \u-escaped so that the output still parses).
#include <string>

#include "rdf/term.h"

namespace quarn::rdf {

void write_ntriples(std::string& out, const Term& term);
std::string to_ntriples(const Term& term);
// "s p o ." or "s p o g ." without a trailing newline.
std::string to_ntriples(const Triple& triple);
std::string to_nquads(const Quad& quad);

}  // namespace quarn::rdf
