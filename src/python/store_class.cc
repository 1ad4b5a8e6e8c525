// The Store class: its docstrings, member table and constructor.
#include <array>

#include "python/arguments.h"
#include "python/class_support.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/once_cell.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr char store_doc[] =
    "Store(path=None)\n--\n\n"
    "An RDF 1.2 quad store.\n"
    "\n"
    "```python\n"
    "from quarndb import Store\n"
    "\n"
    "store = Store()                       # in memory\n"
    "store = Store(\"./var/db\")             # persistent, needs a RocksDB build\n"
    "store.load(\"data.trig\")\n"
    "for row in store.query(\"SELECT * WHERE { ?s ?p ?o }\"):\n"
    "    print(row[\"s\"])\n"
    "```\n"
    "\n"
    "Only one process may hold a persistent store directory at a time — RocksDB takes an\n"
    "exclusive lock on it.";

constexpr char dictionary_size_doc[] =
    "Distinct terms in the dictionary.\n"
    "\n"
    "Reliably smaller than you expect, because every integer, float, dateTime and short\n"
    "string is inlined into its 64-bit id and never reaches the dictionary at all.";

constexpr char named_graphs_doc[] =
    "named_graphs($self)\n--\n\n"
    "The named graph IRIs.";

constexpr char load_doc[] =
    "load($self, path, *, format=None, graph=None, bulk=False)\n--\n\n"
    "Load an RDF file, decompressing it if the name ends in `.gz`.\n"
    "\n"
    "The format comes from the extension unless `format` is given. `.nt.gz` and `.nq.gz`\n"
    "are how large RDF is distributed, and both are read as a stream.\n"
    "\n"
    "`bulk=True` buffers writes and skips the write-ahead log — about 2.4x faster, at the\n"
    "cost of an interrupted load having to be discarded rather than resumed.";

constexpr char add_doc[] =
    "add($self, subject, predicate, object, graph=None)\n--\n\n"
    "Add one quad. Subject and predicate are IRIs; the object may be an IRI or a literal.";

constexpr char query_doc[] =
    "query($self, query, *, principal=None, policy=None, base_iri=None)\n--\n\n"
    "Run a SPARQL 1.2 query.\n"
    "\n"
    "Returns a list of [`QuerySolution`] for SELECT, a `bool` for ASK, and a list of\n"
    "N-Triples strings for CONSTRUCT and DESCRIBE.\n"
    "\n"
    "With `principal` and/or `policy`, the answer is the one that principal is entitled\n"
    "to — enforced at the index scan, so it holds for every query shape including\n"
    "`COUNT` and `FILTER NOT EXISTS`.";

constexpr char update_doc[] =
    "update($self, update, *, principal=None, policy=None, base_iri=None)\n--\n\n"
    "Applies a SPARQL 1.1 update.\n"
    "\n"
    "Returns what changed:\n"
    "`{\"inserted\": n, \"deleted\": n, \"graphsCreated\": n, \"graphsDropped\": n}`.\n"
    "\n"
    "**All-or-nothing.** If any operation fails the store is left exactly as it was, so\n"
    "a refused write cannot leave half an update behind. Policy applies to every quad\n"
    "written, and the WHERE clause is filtered by read policy on the same path as a\n"
    "SELECT — a principal cannot delete what it cannot see.";

constexpr char validate_doc[] =
    "validate($self, shapes, *, engine=\"adapted\")\n--\n\n"
    "Validate against SHACL shapes loaded from a file.\n"
    "\n"
    "The shapes are read alongside the data but not kept: nothing of them is in the store\n"
    "afterwards, so validating twice gives the same answer twice.\n"
    "\n"
    "`engine=\"adapted\"` covers considerably more of SHACL; `engine=\"native\"` reads the\n"
    "live store and is the only one that can revalidate a delta.";

constexpr char close_doc[] =
    "close($self)\n--\n\n"
    "Release the store, and with it the exclusive lock on its directory.\n"
    "\n"
    "Dropping the last Python reference is not enough on its own — the engine lives\n"
    "until the garbage collector says otherwise, and until then no other process (and on\n"
    "Windows, no attempt to delete the directory) can touch it. Closing twice is fine.\n"
    "\n"
    "Prefer the context manager, which cannot be forgotten:\n"
    "\n"
    "```python\n"
    "with Store(\"./var/db\") as store:\n"
    "    store.query(...)\n"
    "```";

constexpr char is_closed_doc[] = "Whether [`close`] has been called.";

constexpr char enter_doc[] = "__enter__($self)\n--\n\n";
constexpr char exit_doc[] = "__exit__($self, *_args)\n--\n\n";

constexpr std::array<Param, 1> new_params{{{"path"}}};

PyObject* store_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("Store", new_params, args, kwargs));
    QUARN_TRY(auto path, extract_optional_str(arguments[0], "path"));
    if (path) return std::unexpected(raise_not_implemented("a persistent Store"));
    PyRef self = PyRef::steal(alloc_instance(type));
    if (!self) return raised();
    return self;
  });
}

PyMethodDef store_methods[] = {
    {"named_graphs", as_method(no_arguments<"Store.named_graphs">),
     METH_NOARGS, named_graphs_doc},
    {"load", as_method(with_arguments<"Store.load">),
     METH_VARARGS | METH_KEYWORDS, load_doc},
    {"add", as_method(with_arguments<"Store.add">),
     METH_VARARGS | METH_KEYWORDS, add_doc},
    {"query",
     as_method(with_arguments<"Store.query">),
     METH_VARARGS | METH_KEYWORDS, query_doc},
    {"update",
     as_method(with_arguments<"Store.update">),
     METH_VARARGS | METH_KEYWORDS, update_doc},
    {"validate",
     as_method(with_arguments<"Store.validate">),
     METH_VARARGS | METH_KEYWORDS, validate_doc},
    {"close", as_method(no_arguments<"Store.close">),
     METH_NOARGS, close_doc},
    {"__enter__",
     as_method(no_arguments<"Store.__enter__">),
     METH_NOARGS, enter_doc},
    {"__exit__", as_method(no_arguments<"Store.__exit__">),
     METH_VARARGS, exit_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef store_getset[] = {
    {"dictionary_size", &not_implemented<"Store.dictionary_size", PyObject*, PyObject*, void*>,
     nullptr, dictionary_size_doc, nullptr},
    {"is_persistent", &not_implemented<"Store.is_persistent", PyObject*, PyObject*, void*>,
     nullptr, nullptr, nullptr},
    {"is_closed", &not_implemented<"Store.is_closed", PyObject*, PyObject*, void*>, nullptr,
     is_closed_doc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot store_slots[] = {
    {Py_tp_doc, const_cast<char*>(store_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&store_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_plain)},
    {Py_mp_length, reinterpret_cast<void*>(&not_implemented<"Store.__len__", Py_ssize_t,
                                                            PyObject*>)},
    {Py_tp_repr, reinterpret_cast<void*>(&not_implemented<"Store.__repr__", PyObject*,
                                                          PyObject*>)},
    {Py_tp_methods, store_methods},
    {Py_tp_getset, store_getset},
    {0, nullptr},
};

PyType_Spec store_spec = {"quarndb.Store", 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                          store_slots};

OnceCell store_cell;

}  // namespace

PyObject* store_class() {
  return store_cell.get_or_init([] { return PyType_FromSpec(&store_spec); });
}

}  // namespace quarn::python
