#pragma once
// The payload of a Store object and the functions behind its members. Each method file holds
// one request (add, query); store_class.cc holds the type, the constructor, closing and the
// small accessors.
#include <Python.h>

#include <optional>
#include <string>

#include "engine/database/database.h"

namespace quarn::python {

struct StoreData {
  std::optional<std::string> path;  // the directory given to the constructor; none in memory
  engine::Database database;
};

// Store.add(subject, predicate, object, graph=None)
PyObject* store_add(PyObject* self, PyObject* args, PyObject* kwargs);
// Store.query(query, *, principal=None, policy=None, base_iri=None)
PyObject* store_query(PyObject* self, PyObject* args, PyObject* kwargs);
// Store.update(update, *, principal=None, policy=None, base_iri=None)
PyObject* store_update(PyObject* self, PyObject* args, PyObject* kwargs);
// Store.load(path, *, format=None, graph=None, bulk=False)
PyObject* store_load(PyObject* self, PyObject* args, PyObject* kwargs);
// Store.validate(shapes, *, engine="adapted")
PyObject* store_validate(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace quarn::python
