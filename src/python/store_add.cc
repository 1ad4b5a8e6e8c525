// Store.add: one quad from Python values. Arguments are converted and checked before the
// store is locked, so an invalid argument is reported even on a closed store. The interpreter
// lock is released while the write lock is taken and the quad stored.
#include <array>

#include "engine/database/write_requests.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/entry.h"
#include "python/interruption.h"
#include "python/store_object.h"
#include "python/term_conversion.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr std::array<Param, 4> add_params{{
    {"subject", ParamKind::PositionalOrKeyword, true},
    {"predicate", ParamKind::PositionalOrKeyword, true},
    {"object", ParamKind::PositionalOrKeyword, true},
    {"graph"},
}};

PyResult<rdf::Term> iri_term(std::string_view text) {
  auto iri = parse_iri(text);
  if (!iri) return iri.error().raise_unexpected();
  return rdf::Term::iri(std::move(*iri));
}

}  // namespace

PyObject* store_add(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("add", add_params, args, kwargs));
    QUARN_TRY(auto subject_text, extract_str(arguments[0], "subject"));
    QUARN_TRY(auto predicate_text, extract_str(arguments[1], "predicate"));
    QUARN_TRY(auto graph_text, extract_optional_str(arguments[3], "graph"));

    rdf::Quad quad;
    QUARN_TRY(quad.subject, iri_term(subject_text));
    QUARN_TRY(quad.predicate, iri_term(predicate_text));
    QUARN_TRY(quad.object, object_term_from_python(arguments[2]));
    if (graph_text) {
      QUARN_TRY(quad.graph_name, iri_term(*graph_text));
    }

    QUARN_TRY(auto inserted, interruptible([&](util::CancelFlag*) {
      return engine::add_quad(payload<StoreData>(self).database, quad);
    }));
    return PyRef::borrow(inserted ? Py_True : Py_False);
  });
}

}  // namespace quarn::python
