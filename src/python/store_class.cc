// The Store class: its docstrings and member table, the constructor, closing and the small
// accessors. Every accessor releases the interpreter lock while it takes the store lock and
// reads (or closes) the store; a signal ends its wait for the lock on the main thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "python/arguments.h"
#include "python/class_support.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/interruption.h"
#include "python/error_mapping.h"
#include "python/once_cell.h"
#include "python/store_object.h"
#include "python/text.h"
#include "util/debug_string.h"
#include "util/error.h"

namespace quarn::python {
namespace {

// The first line, up to the "--" and the blank line after it, is the form from which CPython takes
// __text_signature__; the rest becomes __doc__. Changing that layout would make the signature show
// up as ordinary text.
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

// Belongs to a property, not a method, so it has no signature line.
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

// Holds a signature and no description, so help() still shows how the method is called.
constexpr char enter_doc[] = "__enter__($self)\n--\n\n";
constexpr char exit_doc[] = "__exit__($self, *_args)\n--\n\n";

constexpr std::array<Param, 1> new_params{{{"path"}}};

// The reference points into the Python object itself, so it is valid only while self is alive. The
// caller of a method holds self for the whole call, which lets the lambdas below use it while the
// interpreter lock is released.
StoreData& data(PyObject* self) { return payload<StoreData>(self); }

// Builds either an in-memory or a persistent store. The instance is created last, after the
// database has been opened, so a failed open leaves no Store object behind.
PyObject* store_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("Store", new_params, args, kwargs));
    QUARN_TRY(auto path, extract_optional_str(arguments[0], "path"));
    // The empty path is remembered as the mark of an in-memory store: is_persistent and repr read
    // it later instead of asking the database.
    if (!path) return new_instance(type, StoreData{std::nullopt, engine::Database::open_memory()});
    auto opened = engine::Database::open_persistent(std::filesystem::path(std::string(*path)));
    // An engine error is not yet a Python exception; it has to be mapped and raised before Raised
    // may be returned.
    if (!opened) return engine_error_to_py(opened.error()).raise_unexpected();
    return new_instance(type, StoreData{std::string(*path), std::move(*opened)});
  });
}

// Closes the store; closing a closed store succeeds.
PyResult<void> close_storage(PyObject* self) {
  // Shared by close() and __exit__, so calling close() inside a with block does not make the end
  // of the block fail. The lambda has no use for the cancel flag it is handed.
  return interruptible([&](util::CancelFlag*) { return data(self).database.close(); });
}

PyObject* store_close(PyObject* self, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> {
    // Returns early when closing fails, leaving the Python exception set; None is returned only on
    // success.
    QUARN_CHECK(close_storage(self));
    return PyRef::borrow(Py_None);
  });
}

// Hands back a new reference to the same object, so the name bound by "with ... as store" is the
// Store itself and not a copy. It does not look at whether the store is closed.
PyObject* store_enter(PyObject* self, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> { return PyRef::borrow(self); });
}

PyObject* store_exit(PyObject* self, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_CHECK(close_storage(self));
    // False tells the interpreter not to swallow an exception raised in the with block. The
    // exception details passed as arguments are ignored, so the store is closed whether or not the
    // block failed.
    return PyRef::borrow(Py_False);
  });
}

PyObject* store_named_graphs(PyObject* self, PyObject*) {
  return object_entry([&]() -> PyResult<PyRef> {
    // The names are collected as C++ values inside the lambda, and the Python list is built only
    // after interruptible has returned, because Python objects may be created only with the
    // interpreter lock held.
    QUARN_TRY(auto names,
              interruptible([&](util::CancelFlag*) { return data(self).database.named_graphs(); }));
    return new_str_list(names);
  });
}

// The number of quads, under the read lock.
PyResult<std::uint64_t> quad_count(PyObject* self) {
  QUARN_TRY(auto count,
            interruptible([&](util::CancelFlag*) { return data(self).database.len(); }));
  return count;
}

// Goes through length_entry, not object_entry, because this slot returns a Py_ssize_t and has no
// null pointer with which to signal an error.
Py_ssize_t store_len(PyObject* self) {
  return length_entry([&]() -> PyResult<Py_ssize_t> {
    QUARN_TRY(std::uint64_t count, quad_count(self));
    // Compared as unsigned before the cast. With a 64-bit Py_ssize_t a count of 2^63 would turn
    // negative, and the interpreter takes a negative length for a failure; OverflowError is raised
    // instead.
    if (count > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
      return PendingError::without_message(ErrorClass::OverflowError).raise_unexpected();
    }
    return static_cast<Py_ssize_t>(count);
  });
}

PyObject* store_repr(PyObject* self) {
  return object_entry([&]() -> PyResult<PyRef> {
    StoreData& store = data(self);
    // Asked first so that a closed store gets a fixed text and its quads are not counted.
    QUARN_TRY(auto closed,
              interruptible([&](util::CancelFlag*) { return store.database.is_closed(); }));
    if (closed) return new_str("Store(closed)");
    QUARN_TRY(std::uint64_t count, quad_count(self));
    // With three quads, a store opened on ./var/db shows its path in quoted form followed by "3
    // quads", and one without a path gives Store(in memory, 3 quads).
    std::string where = store.path ? util::debug_string(*store.path) : "in memory";
    return new_str("Store(" + where + ", " + std::to_string(count) + " quads)");
  });
}

PyObject* store_is_closed(PyObject* self, void*) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto closed,
              interruptible([&](util::CancelFlag*) { return data(self).database.is_closed(); }));
    return PyRef::borrow(closed ? Py_True : Py_False);
  });
}

// Needs neither the store lock nor an entry wrapper: it only tests the path set by the
// constructor, so the answer stays the same after close().
PyObject* store_is_persistent(PyObject* self, void*) {
  return PyBool_FromLong(data(self).path.has_value());
}

PyObject* store_dictionary_size(PyObject* self, void*) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto count,
              interruptible([&](util::CancelFlag*) { return data(self).database.term_count(); }));
    PyRef size = PyRef::steal(PyLong_FromUnsignedLongLong(count));
    // PyLong_FromUnsignedLongLong returns null when it cannot allocate, with the exception already
    // set, so there is only Raised to pass on.
    if (!size) return raised();
    return size;
  });
}

// Methods taking keywords have three parameters, while the table's field is typed for two, hence
// as_method; METH_KEYWORDS makes the interpreter pass the third. __exit__ uses METH_VARARGS
// because a with statement calls it with three arguments, which METH_NOARGS would reject.
PyMethodDef store_methods[] = {
    {"named_graphs", &store_named_graphs, METH_NOARGS, named_graphs_doc},
    {"load", as_method(&store_load), METH_VARARGS | METH_KEYWORDS, load_doc},
    {"add", as_method(&store_add), METH_VARARGS | METH_KEYWORDS, add_doc},
    {"query", as_method(&store_query), METH_VARARGS | METH_KEYWORDS, query_doc},
    {"update", as_method(&store_update), METH_VARARGS | METH_KEYWORDS, update_doc},
    {"validate",
     as_method(&store_validate),
     METH_VARARGS | METH_KEYWORDS, validate_doc},
    {"close", &store_close, METH_NOARGS, close_doc},
    {"__enter__", &store_enter, METH_NOARGS, enter_doc},
    {"__exit__", &store_exit, METH_VARARGS, exit_doc},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only: assigning to one raises AttributeError.
PyGetSetDef store_getset[] = {
    {"dictionary_size", &store_dictionary_size, nullptr, dictionary_size_doc, nullptr},
    {"is_persistent", &store_is_persistent, nullptr, nullptr, nullptr},
    {"is_closed", &store_is_closed, nullptr, is_closed_doc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Since there is a length slot and no Py_nb_bool, truth testing goes through store_len: an empty
// store is false in "if store:". Code that wants to know whether a store was given should compare
// with None.
PyType_Slot store_slots[] = {
    {Py_tp_doc, const_cast<char*>(store_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&store_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_instance<StoreData>)},
    {Py_mp_length, reinterpret_cast<void*>(&store_len)},
    {Py_tp_repr, reinterpret_cast<void*>(&store_repr)},
    {Py_tp_methods, store_methods},
    {Py_tp_getset, store_getset},
    {0, nullptr},
};

// The size must match the payload type used by dealloc_instance and data(). Py_TPFLAGS_BASETYPE is
// absent, so Store cannot be subclassed, and Py_TPFLAGS_IMMUTABLETYPE stops Python code from
// replacing its methods.
PyType_Spec store_spec = {"quarndb.Store", sizeof(Instance<StoreData>), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                          store_slots};

OnceCell store_cell;

}  // namespace

// The type is created on the first call and kept in the cell for later ones. PyType_FromSpec
// returns null with an exception set on failure, so callers need to check the result.
PyObject* store_class() {
  return store_cell.get_or_init([] { return PyType_FromSpec(&store_spec); });
}

}  // namespace quarn::python
