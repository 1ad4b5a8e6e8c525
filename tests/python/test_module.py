"""Module start-up: attributes and their order, exception and class objects, text signatures,
and the argument handling that every method shares."""
import builtins
import importlib
import importlib.util
import inspect
import re
import sys

import pytest

import quarndb
from quarndb import _quarndb

EXPECTED_ALL = [
    "__version__",
    "QuarnError",
    "SyntaxError",
    "PolicyError",
    "Store",
    "Principal",
    "Policy",
    "QuerySolution",
    "has_rocksdb",
    "geosparql_functions",
]

CLASSES = ["QuarnError", "SyntaxError", "PolicyError", "Store", "Principal", "Policy",
           "QuerySolution"]


def test_version_and_all_in_order():
    assert _quarndb.__version__ == "0.21.1"
    assert _quarndb.__doc__ == ""
    assert quarndb.__version__ == "0.21.1"
    assert _quarndb.__all__ == EXPECTED_ALL
    assert quarndb.__all__ == EXPECTED_ALL
    # The attributes were set in the same order as their names were listed.
    assert [name for name in vars(_quarndb) if name in EXPECTED_ALL] == EXPECTED_ALL


@pytest.mark.parametrize("name, base", [
    ("QuarnError", Exception),
    ("SyntaxError", _quarndb.QuarnError),
    ("PolicyError", _quarndb.QuarnError),
])
def test_exception_hierarchy(name, base):
    cls = getattr(quarndb, name)
    assert cls.__bases__ == (base,)
    assert cls.__doc__ is None
    assert not issubclass(cls, builtins.SyntaxError)


def test_module_syntax_error_is_its_own_class():
    with pytest.raises(quarndb.QuarnError):
        raise quarndb.SyntaxError("x")
    try:
        raise quarndb.SyntaxError("x")
    except builtins.SyntaxError:  # pragma: no cover - must not be taken
        pytest.fail("the module's SyntaxError was caught as the built-in one")
    except quarndb.SyntaxError:
        pass


@pytest.mark.parametrize("name", CLASSES)
def test_qualified_names(name):
    cls = getattr(quarndb, name)
    assert cls.__module__ == "quarndb"
    assert cls.__name__ == name
    assert cls.__qualname__ == name


def _fresh_module_objects():
    """Two more module objects: one from a re-import after removal from sys.modules, one built
    directly from the extension's spec."""
    reimported = importlib.import_module("quarndb._quarndb")
    spec = importlib.util.find_spec("quarndb._quarndb")
    direct = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(direct)
    return reimported, direct


def test_module_objects_share_classes(monkeypatch):
    monkeypatch.delitem(sys.modules, "quarndb._quarndb")
    monkeypatch.setattr(quarndb, "_quarndb", _quarndb)
    for other in _fresh_module_objects():
        assert other is not _quarndb
        assert other.__all__ == EXPECTED_ALL
        for name in CLASSES:
            assert getattr(other, name) is getattr(_quarndb, name), name
        with pytest.raises(_quarndb.QuarnError):
            raise other.PolicyError("refused")
        assert isinstance(other.Store(), _quarndb.Store)


def _unexecuted_module_object():
    spec = importlib.util.find_spec("quarndb._quarndb")
    return spec, importlib.util.module_from_spec(spec)


def test_existing_all_list_is_extended():
    spec, module = _unexecuted_module_object()
    module.__all__ = ["extra"]
    spec.loader.exec_module(module)
    assert module.__all__ == ["extra"] + EXPECTED_ALL


def test_existing_all_that_is_not_a_list_fails_the_import():
    spec, module = _unexecuted_module_object()
    module.__all__ = ("extra",)
    with pytest.raises(TypeError, match=r"^'tuple' object is not an instance of 'list'$"):
        spec.loader.exec_module(module)
    assert not hasattr(module, "__version__")


def test_query_solution_cannot_be_created():
    with pytest.raises(TypeError, match=r"^cannot create 'quarndb.QuerySolution' instances$"):
        quarndb.QuerySolution()


@pytest.mark.parametrize("name", ["Store", "Policy", "Principal"])
def test_constructors_without_arguments(name):
    cls = getattr(quarndb, name)
    assert type(cls()) is cls


def test_classes_have_no_writable_attributes():
    with pytest.raises(TypeError):
        quarndb.Store.extra = 1
    with pytest.raises(AttributeError):
        quarndb.Policy().extra = 1


def test_has_rocksdb():
    assert quarndb.has_rocksdb() is True
    assert quarndb.has_rocksdb.__module__ == "quarndb._quarndb"
    assert quarndb.has_rocksdb.__name__ == "has_rocksdb"
    for call in (lambda: quarndb.has_rocksdb(1), lambda: quarndb.has_rocksdb(x=1)):
        with pytest.raises(TypeError):
            call()


def test_geosparql_functions():
    iris = quarndb.geosparql_functions()
    assert len(iris) == 49
    assert all(type(iri) is str for iri in iris)
    # Strictly ascending by bytes: sorted and without repeats.
    assert [iri.encode() for iri in iris] == sorted({iri.encode() for iri in iris})
    spatial = "http://jena.apache.org/function/spatial#"
    assert iris[:3] == [spatial + "transform", spatial + "transformDatatype",
                        spatial + "transformSRS"]
    geof = "http://www.opengis.net/def/function/geosparql/"
    assert sum(iri.startswith(geof) for iri in iris) == 45
    for name in ("getSRID", "union", "intersection", "difference", "symDifference", "distance",
                 "buffer", "boundary"):
        assert iris.count(geof + name) == 1, name
    assert iris[-1] == "urn:quarn:function#transform"
    again = quarndb.geosparql_functions()
    assert again == iris and again is not iris
    assert quarndb.geosparql_functions.__module__ == "quarndb._quarndb"
    with pytest.raises(TypeError):
        quarndb.geosparql_functions(1)


@pytest.mark.parametrize("obj, signature", [
    (quarndb.Store, "(path=None)"),
    (quarndb.Policy, "()"),
    (quarndb.Principal, "(id=None, *, roles=None, clearance=None)"),
    (quarndb.Store.named_graphs, "(self, /)"),
    (quarndb.Store.load, "(self, /, path, *, format=None, graph=None, bulk=False)"),
    (quarndb.Store.add, "(self, /, subject, predicate, object, graph=None)"),
    (quarndb.Store.query, "(self, /, query, *, principal=None, policy=None, base_iri=None)"),
    (quarndb.Store.update, "(self, /, update, *, principal=None, policy=None, base_iri=None)"),
    (quarndb.Store.validate, "(self, /, shapes, *, engine='adapted')"),
    (quarndb.Store.close, "(self, /)"),
    (quarndb.Store.__enter__, "(self, /)"),
    (quarndb.Store.__exit__, "(self, /, *_args)"),
    (quarndb.Policy.deny_all, "()"),
    (quarndb.Policy.allow_graph, "(self, /, iri)"),
    (quarndb.Policy.deny_predicate, "(self, /, iri, *, except_role=None)"),
    (quarndb.Policy.allow_predicate, "(self, /, iri)"),
    (quarndb.Policy.label_graph, "(self, /, iri, level)"),
    (quarndb.Policy.fail_closed, "(self, /)"),
    (quarndb.Principal.anonymous, "()"),
    (quarndb.QuerySolution.term, "(self, /, name)"),
    (quarndb.QuerySolution.to_dict, "(self, /)"),
    (quarndb.has_rocksdb, "()"),
    (quarndb.geosparql_functions, "()"),
])
def test_text_signatures(obj, signature):
    assert str(inspect.signature(obj)) == signature


@pytest.mark.parametrize("obj, first_line", [
    (quarndb.Store, "An RDF 1.2 quad store."),
    (quarndb.Policy, "What anyone is allowed to see."),
    (quarndb.Principal, "Who is asking."),
    (quarndb.QuerySolution, "One row of a SELECT result."),
    (quarndb.Store.query, "Run a SPARQL 1.2 query."),
    (quarndb.Policy.deny_all, "Refuse everything not explicitly granted."),
    (quarndb.Principal.anonymous, "An unauthenticated principal: no roles, no clearance."),
    (quarndb.has_rocksdb, "Whether this build carries persistence."),
    (quarndb.Store.dictionary_size, "Distinct terms in the dictionary."),
    (quarndb.Store.is_closed, "Whether [`close`] has been called."),
    (quarndb.QuerySolution.variables, "The variable names, in projection order."),
])
def test_docstrings_follow_the_signature_line(obj, first_line):
    assert obj.__doc__.splitlines()[0] == first_line


def test_store_docstring_example_is_fenced():
    lines = quarndb.Store.__doc__.splitlines()
    assert lines[2] == "```python"
    assert lines[10] == "```"
    assert lines[-1] == "exclusive lock on it."


@pytest.mark.parametrize("call, message, note", [
    (lambda: quarndb.Store(b"./db"), r"^argument 'path' must be str or None, not bytes$", None),
    (lambda: quarndb.Store(path=3), r"^argument 'path' must be str or None, not int$", None),
    (lambda: quarndb.Store("\ud800"), r"surrogate", "while processing 'path'"),
    (lambda: quarndb.Store(None, None),
     r"^Store\(\) takes from 0 to 1 positional arguments but 2 were given$", None),
    (lambda: quarndb.Store(None, path=None),
     r"^Store\(\) got multiple values for argument 'path'$", None),
    (lambda: quarndb.Store(paths=None),
     r"^Store\(\) got an unexpected keyword argument 'paths'$", None),
    (lambda: quarndb.Store(**{"path": None, "x": 1}),
     r"^Store\(\) got an unexpected keyword argument 'x'$", None),
    (lambda: quarndb.Policy(1), r"^Policy\(\) takes 0 positional arguments but 1 was given$",
     None),
    (lambda: quarndb.Principal(None, None),
     r"^Principal\(\) takes from 0 to 1 positional arguments but 2 were given$", None),
])
def test_argument_errors(call, message, note):
    with pytest.raises((TypeError, UnicodeEncodeError)) as info:
        call()
    assert re.search(message, str(info.value))
    assert getattr(info.value, "__notes__", None) == ([note] if note else None)


def test_keyword_only_parameters_accept_keywords():
    assert type(quarndb.Principal(id=None, roles=None, clearance=None)) is quarndb.Principal
