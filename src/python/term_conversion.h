#pragma once
// Conversions between Python values and RDF terms: the IRI check that every IRI argument goes
// through, the object of Store.add, and the Python value of a term read from a query row.
#include <Python.h>

#include <expected>
#include <string>
#include <string_view>

#include "python/pending_error.h"
#include "python/py_ref.h"
#include "python/py_result.h"
#include "rdf/term.h"

namespace quarn::python {

// The text as an absolute IRI (a scheme required, a fragment allowed, no angle brackets), or
// ValueError "`{text}` is not a valid IRI: {reason}".
std::expected<std::string, PendingError> parse_iri(std::string_view text);

// The object term of a quad from a Python value, trying in turn: bool (xsd:boolean), an
// integer in the signed 64-bit range (xsd:integer), anything convertible to a double
// (xsd:double), a str ("<iri>" an IRI, anything else a simple literal). Anything else raises
// ValueError "object must be a str, int, float or bool"; an exception raised while the value
// converts (by its __float__ or __index__, say) propagates as it is.
PyResult<rdf::Term> object_term_from_python(PyObject* value);

// The Python value of a term: a str for IRIs (bare), blank nodes ("_:label"), plain and
// language-tagged literals (the lexical form) and triple terms (N-Triples); a bool, int or
// float for literals of the boolean ("true", "1", "false", "0"), integer and floating-point
// datatypes whose lexical form reads as one, their lexical form as a str otherwise.
PyResult<PyRef> term_to_python(const rdf::Term& term);

// The lexical form of a double as Store.add writes it: INF, -INF, NaN, or the shortest digits
// that read back as the same double, written positionally (1, 2.5, 0.001, -0, 1 and 21 zeros).
std::string double_lexical(double value);

}  // namespace quarn::python
