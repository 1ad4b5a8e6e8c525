// The Policy class: a fluent builder of the engine's policy description. Every method returns
// a new Policy holding a changed copy; the receiver never changes.
#include <array>
#include <string>
#include <string_view>

#include "python/access_arguments.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/once_cell.h"
#include "python/term_conversion.h"
#include "python/text.h"
#include "util/error.h"

namespace quarn::python {
namespace {

// CPython splits the part up to the `--` line off as the text signature, provided it starts with
// the name of the class or method. The chain in the example ends with default_deny true, two rules
// (Allow on the graph, then Deny on the predicate) and one graph label of level 3.
constexpr char policy_doc[] =
    "Policy()\n--\n\n"
    "What anyone is allowed to see.\n"
    "\n"
    "Rules are added with a fluent API that mirrors the command line's flags:\n"
    "\n"
    "```python\n"
    "policy = (Policy.deny_all()\n"
    "    .allow_graph(\"https://example.org/graphs/public\")\n"
    "    .deny_predicate(\"https://example.org/hr#salary\", except_role=\"hr\")\n"
    "    .label_graph(\"https://example.org/graphs/reviews\", 3))\n"
    "```\n"
    "\n"
    "More specific scopes win. At equal specificity **deny beats allow**, which is why\n"
    "`except_role` exists: \"deny salary to everyone except HR\" is otherwise inexpressible,\n"
    "because an allow rule for HR would never win against the deny.";

constexpr char deny_all_doc[] =
    "deny_all()\n--\n\n"
    "Refuse everything not explicitly granted.";

constexpr char allow_graph_doc[] =
    "allow_graph($self, iri)\n--\n\n"
    "Grant read on one named graph.";

constexpr char deny_predicate_doc[] =
    "deny_predicate($self, iri, *, except_role=None)\n--\n\n"
    "Refuse read on one predicate, optionally exempting a role.";

constexpr char allow_predicate_doc[] =
    "allow_predicate($self, iri)\n--\n\n"
    "Grant read on one predicate.";

constexpr char label_graph_doc[] =
    "label_graph($self, iri, level)\n--\n\n"
    "Classify a graph at a level. A principal reads it only if its clearance dominates.";

constexpr char fail_closed_doc[] =
    "fail_closed($self)\n--\n\n"
    "Raise on refusal instead of filtering silently.\n"
    "\n"
    "Filtering is the default because the filtered answer is the *correct* answer for\n"
    "that principal. Switch to failing when a partial answer would be misread as a\n"
    "complete one — a compliance report, a reconciliation total.";

constexpr std::array<Param, 0> new_params{};
constexpr std::array<Param, 1> iri_params{{{"iri", ParamKind::PositionalOrKeyword, true}}};
// The handler reads its arguments by their index in this table, iri at 0 and except_role at 1, so
// a new order here needs the same change there.
constexpr std::array<Param, 2> deny_predicate_params{{
    {"iri", ParamKind::PositionalOrKeyword, true},
    {"except_role", ParamKind::KeywordOnly},
}};
constexpr std::array<Param, 2> label_graph_params{{
    {"iri", ParamKind::PositionalOrKeyword, true},
    {"level", ParamKind::PositionalOrKeyword, true},
}};

PyTypeObject* policy_type() { return reinterpret_cast<PyTypeObject*>(policy_class()); }

// A new Policy around `policy`.
PyResult<PyRef> make_policy(engine::Policy policy) {
  // Borrowed from the class's cell; null means that creating the class failed and its Python
  // exception is already set.
  PyTypeObject* type = policy_type();
  if (!type) return raised();
  return new_instance(type, std::move(policy));
}

// The receiver's description with one rule appended, once the IRI has been checked.
PyResult<PyRef> with_rule(PyObject* self, std::string_view iri_text, bool graph_scope,
                          engine::Condition condition, engine::Effect effect) {
  // Works on a copy, so an IRI that fails the check below leaves the receiver as it was.
  engine::Policy policy = payload<engine::Policy>(self);
  auto iri = parse_iri(iri_text);
  if (!iri) return iri.error().raise_unexpected();
  engine::RuleScope scope;
  if (graph_scope) {
    scope.value = engine::RuleScope::Graph{std::move(*iri)};
  } else {
    scope.value = engine::RuleScope::Predicate{std::move(*iri)};
  }
  // Rules are appended in call order and not compared with those present: the same call made twice
  // in a chain leaves two equal rules. Each one covers the READ action alone.
  policy.rules.push_back(
      engine::PolicyRule{std::move(scope), std::move(condition), effect, engine::READ});
  return make_policy(std::move(policy));
}

PyObject* policy_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    // The class has its own tp_new and no tp_init, and in that case object's __init__ ignores
    // surplus arguments. This check is therefore what makes Policy(1) an error.
    QUARN_CHECK(match_arguments("Policy", new_params, args, kwargs));
    return new_instance(type, engine::Policy{});
  });
}

// A static method, so it sees no receiver and starts from an empty description. Called late in a
// chain, as in Policy().allow_graph(iri).deny_all(), it returns a policy without the earlier rule;
// it belongs first.
PyObject* policy_deny_all(PyObject*, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> {
    engine::Policy policy;
    policy.default_deny = true;
    return make_policy(std::move(policy));
  });
}

PyObject* policy_allow_graph(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("allow_graph", iri_params, args, kwargs));
    QUARN_TRY(auto iri, extract_str(arguments[0], "iri"));
    return with_rule(self, iri, true, engine::Condition::everyone(), engine::Effect::Allow);
  });
}

PyObject* policy_allow_predicate(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("allow_predicate", iri_params, args, kwargs));
    QUARN_TRY(auto iri, extract_str(arguments[0], "iri"));
    return with_rule(self, iri, false, engine::Condition::everyone(), engine::Effect::Allow);
  });
}

PyObject* policy_deny_predicate(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments,
              match_arguments("deny_predicate", deny_predicate_params, args, kwargs));
    QUARN_TRY(auto iri, extract_str(arguments[0], "iri"));
    QUARN_TRY(auto except_role, extract_optional_str(arguments[1], "except_role"));
    // With except_role="hr" the condition is not(has_role("hr")): the deny passes over holders of
    // that role but grants them nothing, so their access still rests on the other rules and the
    // default. Without the argument the deny is for everyone.
    engine::Condition condition =
        except_role
            ? engine::Condition::negate(engine::Condition::has_role(std::string(*except_role)))
            : engine::Condition::everyone();
    return with_rule(self, iri, false, std::move(condition), engine::Effect::Deny);
  });
}

PyObject* policy_label_graph(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("label_graph", label_graph_params, args, kwargs));
    QUARN_TRY(auto iri_text, extract_str(arguments[0], "iri"));
    QUARN_TRY(auto level, extract_u16(arguments[1], "level"));
    // Unlike the rule methods this one fills graph_labels and leaves rules alone, so labelling a
    // graph adds no Allow for it. A second label for the same graph is appended beside the first,
    // not put in its place.
    engine::Policy policy = payload<engine::Policy>(self);
    auto iri = parse_iri(iri_text);
    if (!iri) return iri.error().raise_unexpected();
    policy.graph_labels.push_back(engine::GraphLabel{std::move(*iri), {level, {}}});
    return make_policy(std::move(policy));
  });
}

PyObject* policy_fail_closed(PyObject* self, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> {
    engine::Policy policy = payload<engine::Policy>(self);
    // No method of the class sets this back to false; a chain that needs filtering again must go
    // on from a Policy object made before this call.
    policy.fail_closed = true;
    return make_policy(std::move(policy));
  });
}

// The text is the same for every policy, so it shows nothing of the rules and cannot be used to
// compare two policies.
PyObject* policy_repr(PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> { return new_str("Policy(...)"); });
}

// The flags must agree with each function's parameters, since the interpreter chooses the call
// form by them: the METH_KEYWORDS handlers take three parameters and go through as_method, the
// METH_NOARGS ones take two. The type keeps pointing into this table, which must therefore live as
// long as the class.
PyMethodDef policy_methods[] = {
    {"deny_all", &policy_deny_all, METH_NOARGS | METH_STATIC, deny_all_doc},
    {"allow_graph", as_method(&policy_allow_graph), METH_VARARGS | METH_KEYWORDS,
     allow_graph_doc},
    {"deny_predicate", as_method(&policy_deny_predicate), METH_VARARGS | METH_KEYWORDS,
     deny_predicate_doc},
    {"allow_predicate", as_method(&policy_allow_predicate), METH_VARARGS | METH_KEYWORDS,
     allow_predicate_doc},
    {"label_graph", as_method(&policy_label_graph), METH_VARARGS | METH_KEYWORDS,
     label_graph_doc},
    {"fail_closed", &policy_fail_closed, METH_NOARGS, fail_closed_doc},
    {nullptr, nullptr, 0, nullptr},
};

// The payload type given to dealloc_instance has to be the one whose Instance size policy_spec
// states, as both describe the same object layout.
PyType_Slot policy_slots[] = {
    {Py_tp_doc, const_cast<char*>(policy_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&policy_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<engine::Policy>)},
    {Py_tp_repr, reinterpret_cast<void*>(&policy_repr)},
    {Py_tp_methods, policy_methods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass Policy, so the type that policy_new
// receives is this class itself. The part of the name before the dot becomes the class's
// __module__.
PyType_Spec policy_spec = {"quarndb.Policy", sizeof(Instance<engine::Policy>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, policy_slots};

OnceCell policy_cell;

}  // namespace

PyObject* policy_class() {
  // The new reference from PyType_FromSpec passes to the cell, so callers must not release what
  // they get here.
  return policy_cell.get_or_init([] { return PyType_FromSpec(&policy_spec); });
}

PyResult<std::optional<engine::Policy>> extract_policy(PyObject* value) {
  // An argument left out (null) and an explicit None both give an empty optional, which is a
  // success and differs from a Policy without rules.
  if (!value || value == Py_None) return std::optional<engine::Policy>();
  PyTypeObject* type = policy_type();
  if (!type) return raised();
  if (!PyObject_TypeCheck(value, type)) {
    return std::unexpected(raise_argument_type(value, "policy", "Policy or None"));
  }
  // The caller gets its own copy of the description and can use it without keeping the Python
  // object alive.
  return std::optional<engine::Policy>(payload<engine::Policy>(value));
}

}  // namespace quarn::python
