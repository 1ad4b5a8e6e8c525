#pragma once
// The one N-Triples writer (RDF 1.2): every message and every Python output that shows a
// term uses it. Canonical escapes as in the N-Triples canonical form: in literals only
// \" \\ \n \r and the other control characters (as \t, \b, \f or \u00XX) are escaped; IRIs
// are written as they stand; triple terms as <<( s p o )>>; "x"@en--ltr for directions.
#include <string>

#include "rdf/term.h"

namespace quarn::rdf {

void write_ntriples(std::string& out, const Term& term);
std::string to_ntriples(const Term& term);
// "s p o ." or "s p o g ." without a trailing newline.
std::string to_ntriples(const Triple& triple);
std::string to_nquads(const Quad& quad);

}  // namespace quarn::rdf
