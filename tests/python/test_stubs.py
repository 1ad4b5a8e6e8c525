"""The type stubs (_quarndb.pyi, installed with py.typed) against the built module: the same
names, members, parameters and defaults, and results of the declared types."""
import importlib.machinery
import importlib.util
import inspect
import types
import typing
from pathlib import Path

import pytest

import quarndb
from quarndb import _quarndb

PACKAGE = Path(quarndb.__file__).parent
EX = "http://example.org/"


def load_stub():
    """The installed .pyi, executed as a module: its classes and functions carry the declared
    signatures and annotations."""
    path = PACKAGE / "_quarndb.pyi"
    loader = importlib.machinery.SourceFileLoader("_quarndb_stub", str(path))
    spec = importlib.util.spec_from_loader("_quarndb_stub", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


STUB = load_stub()
CLASSES = [name for name in _quarndb.__all__ if isinstance(getattr(_quarndb, name), type)]
# The protocol methods a class implements through slots, where the stub must declare them.
PROTOCOL = {"__len__", "__getitem__", "__enter__", "__exit__"}


def test_installed_with_the_package():
    assert (PACKAGE / "py.typed").is_file()
    assert STUB.__all__ == _quarndb.__all__


def members(cls):
    """Public members and implemented protocol methods, of a built or a stub class."""
    names = {name for name in vars(cls) if not name.startswith("_")}
    return names | (PROTOCOL & {name for name in vars(cls) if callable(getattr(cls, name, None))})


@pytest.mark.parametrize("name", CLASSES)
def test_classes_have_the_same_members_and_bases(name):
    built, stub = getattr(_quarndb, name), getattr(STUB, name)
    assert [base.__name__ for base in stub.__bases__] == [base.__name__ for base in built.__bases__]
    assert members(stub) == members(built)
    for member in members(built):
        assert isinstance(vars(stub)[member], property) == inspect.isdatadescriptor(vars(built)[member]), member


def callables():
    """(label, built, stub) for every function and method whose built form has a signature."""
    for name in _quarndb.__all__:
        built = getattr(_quarndb, name)
        if isinstance(built, types.BuiltinFunctionType):
            yield name, built, getattr(STUB, name)
        elif isinstance(built, type) and not issubclass(built, BaseException):
            stub = getattr(STUB, name)
            if built.__text_signature__:
                yield name, built, stub
            for member in sorted(members(built)):  # one order in every process
                if callable(getattr(built, member)):
                    yield f"{name}.{member}", getattr(built, member), getattr(stub, member)


def parameters(function):
    """Name, kind and default of every parameter but the receiver."""
    signature = inspect.signature(function)
    return [(p.name, p.kind, p.default) for p in signature.parameters.values()
            if p.name not in ("self", "cls", "$self")]


@pytest.mark.parametrize("label, built, stub", list(callables()), ids=lambda v: v if isinstance(v, str) else "")
def test_signatures_match(label, built, stub):
    assert parameters(stub) == parameters(built), label


def conforms(value, annotation):
    """Whether a value fits a stub annotation (the forms the stub uses)."""
    if annotation is typing.Any or annotation is object:
        return True
    if annotation is None or annotation is type(None):
        return value is None
    origin, args = typing.get_origin(annotation), typing.get_args(annotation)
    if origin in (typing.Union, types.UnionType):
        return any(conforms(value, arg) for arg in args)
    if origin is typing.Literal:
        return value in args
    if origin is list:
        return isinstance(value, list) and all(conforms(item, args[0]) for item in value)
    if origin is dict:
        return isinstance(value, dict) and all(
            conforms(k, args[0]) and conforms(v, args[1]) for k, v in value.items())
    if typing.is_typeddict(annotation):
        hints = typing.get_type_hints(annotation)
        return (isinstance(value, dict) and list(value) == list(hints)
                and all(conforms(value[k], hint) for k, hint in hints.items()))
    if annotation.__module__ == STUB.__name__:  # a class of the stub stands for the built one
        annotation = getattr(_quarndb, annotation.__name__)
    if annotation is int:
        return type(value) is int  # a bool is not what an int result promises
    return isinstance(value, annotation)


def returns(function):
    return typing.get_type_hints(function)["return"]


def test_results_have_the_declared_types(tmp_path):
    data = tmp_path / "data.ttl"
    data.write_text(f'<{EX}s> <{EX}p> "x", 1, 2.5, true, <{EX}o> .\n')
    shapes = tmp_path / "shapes.ttl"
    shapes.write_text("")
    store = quarndb.Store()
    stub = STUB.Store
    loaded = store.load(str(data))
    select = store.query(f"SELECT ?o ?missing WHERE {{ <{EX}s> <{EX}p> ?o }}")
    checks = [
        (loaded, returns(stub.load)),
        (store.add(EX + "s", EX + "p", 3), returns(stub.add)),
        (select, typing.get_args(returns(stub.query))[0]),
        (store.query("ASK {}"), bool),
        (store.query(f"CONSTRUCT WHERE {{ <{EX}s> <{EX}p> ?o }}"), list[str]),
        (store.query(f"DESCRIBE <{EX}s>"), list[str]),
        (store.update(f"INSERT DATA {{ <{EX}a> <{EX}b> <{EX}c> }}"), returns(stub.update)),
        (store.validate(str(shapes), engine="native"), returns(stub.validate)),
        (store.named_graphs(), returns(stub.named_graphs)),
        (len(store), returns(stub.__len__)),
        (store.dictionary_size, returns(stub.dictionary_size.fget)),
        (store.is_persistent, returns(stub.is_persistent.fget)),
        (store.__enter__(), STUB.Store),
        (quarndb.has_rocksdb(), returns(STUB.has_rocksdb)),
        (quarndb.geosparql_functions(), returns(STUB.geosparql_functions)),
        (quarndb.Policy.deny_all().fail_closed(), returns(STUB.Policy.fail_closed)),
        (quarndb.Principal.anonymous(), returns(STUB.Principal.anonymous)),
    ]
    for row in select:
        checks += [(row.variables, returns(STUB.QuerySolution.variables.fget)),
                   (row.to_dict(), returns(STUB.QuerySolution.to_dict)),
                   (row["o"], returns(STUB.QuerySolution.__getitem__)),
                   (row[5], returns(STUB.QuerySolution.__getitem__)),
                   (row.term("o"), returns(STUB.QuerySolution.term)),
                   (row.term("missing"), returns(STUB.QuerySolution.term))]
    assert {type(row["o"]) for row in select} == {str, int, float, bool}
    for value, annotation in checks:
        assert conforms(value, annotation), (value, annotation)
    # The declared union is exactly the three forms checked above.
    assert typing.get_args(returns(stub.query)) == (list[STUB.QuerySolution], list[str], bool)
    assert store.__exit__(None, None, None) is False
    assert store.close() is None and store.is_closed is True
