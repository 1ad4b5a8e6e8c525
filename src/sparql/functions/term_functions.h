#pragma once
// Built-ins that test and build terms: isIRI … isTRIPLE, IRI, TRIPLE and its accessors,
// UUID and STRUUID.
#include <optional>

#include "rdf/iri.h"
#include "sparql/functions/literals.h"
#include "util/random.h"

namespace quarn::sparql::functions {

BoolResult is_iri(const rdf::Term& t);
BoolResult is_blank(const rdf::Term& t);
BoolResult is_literal(const rdf::Term& t);
BoolResult is_triple(const rdf::Term& t);
BoolResult same_term(const rdf::Term& a, const rdf::Term& b);
// IRI(x): an IRI stays; a simple or xsd:string literal is resolved against the base.
FunctionResult iri(const rdf::Term& t, const rdf::BaseIri* base);
// TRIPLE(s, p, o): subject an IRI or blank node, predicate an IRI.
FunctionResult triple(const rdf::Term& s, const rdf::Term& p, const rdf::Term& o);
FunctionResult triple_subject(const rdf::Term& t);
FunctionResult triple_predicate(const rdf::Term& t);
FunctionResult triple_object(const rdf::Term& t);
rdf::Term uuid(util::Random& random);
rdf::Term struuid(util::Random& random);

}  // namespace quarn::sparql::functions
