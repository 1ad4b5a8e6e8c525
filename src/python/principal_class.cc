// The Principal class: who is asking. An immutable value (IRI, roles, clearance) that requests
// copy out of the object before they release the interpreter lock.
#include <array>

#include "python/access_arguments.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/once_cell.h"
#include "python/term_conversion.h"
#include "python/text.h"
#include "util/debug_string.h"
#include "util/error.h"

namespace quarn::python {
namespace {

// Doubles as the default id: Principal() called without an id gets this IRI too, because the
// constructor starts from anonymous_principal().
constexpr char ANONYMOUS_ID[] = "urn:quarn:principal:anonymous";

constexpr char principal_doc[] =
    "Principal(id=None, *, roles=None, clearance=None)\n--\n\n"
    "Who is asking.\n"
    "\n"
    "```python\n"
    "analyst = Principal(\"https://example.org/people/ada\", roles=[\"hr\"], clearance=3)\n"
    "```";

constexpr char anonymous_doc[] =
    "anonymous()\n--\n\n"
    "An unauthenticated principal: no roles, no clearance.";

// The order matters: principal_new reads the matched values by position, 0 for id, 1 for roles and
// 2 for clearance.
constexpr std::array<Param, 3> new_params{{
    {"id"},
    {"roles", ParamKind::KeywordOnly},
    {"clearance", ParamKind::KeywordOnly},
}};

// Every argument is converted and checked before new_instance runs, so bad input leaves early with
// a Python exception and no half-filled object.
PyObject* principal_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("Principal", new_params, args, kwargs));
    QUARN_TRY(auto id, extract_optional_str(arguments[0], "id"));
    std::vector<std::string> roles;
    if (arguments[1] && arguments[1] != Py_None) {
      QUARN_TRY(roles, extract_str_sequence(arguments[1], "roles"));
    }
    std::optional<std::uint16_t> clearance;
    // A missing argument arrives as null and an explicit None as Py_None; both leave clearance
    // empty.
    if (arguments[2] && arguments[2] != Py_None) {
      QUARN_TRY(clearance, extract_u16(arguments[2], "clearance"));
    }

    // Omitted arguments keep the fields of the anonymous value: Principal(roles=["hr"]) has the
    // anonymous id, the role hr and no clearance.
    engine::Principal principal = anonymous_principal();
    if (id) {
      auto iri = parse_iri(*id);
      if (!iri) return iri.error().raise_unexpected();
      principal.id = std::move(*iri);
    }
    principal.roles.insert(roles.begin(), roles.end());
    // Tests presence, not value: clearance=0 gives a label holding 0, which is different from
    // having no clearance.
    if (clearance) principal.clearance = engine::SecurityLabel{*clearance, {}};
    return new_instance(type, std::move(principal));
  });
}

PyObject* principal_anonymous(PyObject*, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> {
    return new_instance(reinterpret_cast<PyTypeObject*>(principal_class()),
                        anonymous_principal());
  });
}

PyObject* principal_repr(PyObject* self) {
  return object_entry([&]() -> PyResult<PyRef> {
    return new_str("Principal(" + util::debug_string(payload<engine::Principal>(self).id) + ")");
  });
}

PyMethodDef principal_methods[] = {
    {"anonymous", &principal_anonymous, METH_NOARGS | METH_STATIC, anonymous_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot principal_slots[] = {
    {Py_tp_doc, const_cast<char*>(principal_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&principal_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<engine::Principal>)},
    {Py_tp_repr, reinterpret_cast<void*>(&principal_repr)},
    {Py_tp_methods, principal_methods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE, Python code cannot subclass Principal. The size must be that of the
// same Instance type that dealloc_instance is instantiated for in the slots.
PyType_Spec principal_spec = {"quarndb.Principal", sizeof(Instance<engine::Principal>), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, principal_slots};

OnceCell principal_cell;

}  // namespace

PyObject* principal_class() {
  return principal_cell.get_or_init([] { return PyType_FromSpec(&principal_spec); });
}

engine::Principal anonymous_principal() {
  return engine::Principal{std::nullopt, ANONYMOUS_ID, {}, {}};
}

// Has three outcomes: an empty optional for a missing argument or None, a copy of the payload for
// a Principal, and Raised for anything else. None is not turned into the anonymous principal here,
// so a caller can tell the two apart.
PyResult<std::optional<engine::Principal>> extract_principal(PyObject* value) {
  if (!value || value == Py_None) return std::optional<engine::Principal>();
  PyObject* cls = principal_class();
  if (!cls) return raised();
  if (!PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(cls))) {
    return std::unexpected(raise_argument_type(value, "principal", "Principal or None"));
  }
  return std::optional<engine::Principal>(payload<engine::Principal>(value));
}

}  // namespace quarn::python
