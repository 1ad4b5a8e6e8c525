"""Python values to RDF terms (Store.add) and RDF terms back to Python values (row reads)."""
import fractions
import math

import pytest

import quarndb
from conftest import EX, object_term

XSD = "http://www.w3.org/2001/XMLSchema#"


def typed(lexical, datatype):
    return f'"{lexical}"^^<{XSD}{datatype}>'


class Indexable:
    def __index__(self):
        return 7


class Floatable:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize("value, expected", [
    (True, typed("true", "boolean")),
    (False, typed("false", "boolean")),
    (1, typed("1", "integer")),
    (-42, typed("-42", "integer")),
    (2**63 - 1, typed("9223372036854775807", "integer")),
    (-2**63, typed("-9223372036854775808", "integer")),
    (Indexable(), typed("7", "integer")),
    # Beyond the 64-bit range an int is a double, written with its shortest digits.
    (2**63, typed("9223372036854776000", "double")),
    (1.0, typed("1", "double")),
    (-0.0, typed("-0", "double")),
    (2.5, typed("2.5", "double")),
    (0.001, typed("0.001", "double")),
    (1.5e-7, typed("0.00000015", "double")),
    (-123.456, typed("-123.456", "double")),
    (1e21, typed("1" + "0" * 21, "double")),
    (0.1 + 0.2, typed("0.30000000000000004", "double")),
    (5e-324, typed("0." + "0" * 323 + "5", "double")),
    (float("inf"), typed("INF", "double")),
    (float("-inf"), typed("-INF", "double")),
    (float("nan"), typed("NaN", "double")),
    (Floatable(), typed("2.5", "double")),
    (fractions.Fraction(1, 4), typed("0.25", "double")),
    ("plain", '"plain"'),
    ("", '""'),
    ("<http://example.org/o>", "<http://example.org/o>"),
    # Only a string both opening and closing with angle brackets is an IRI.
    ("<", '"<"'),
    ("<http://example.org/o", '"<http://example.org/o"'),
    ("http://example.org/o>", '"http://example.org/o>"'),
    ("@en", '"@en"'),
])
def test_add_converts_the_object(store, value, expected):
    assert store.add(EX + "s", EX + "p", value) is True
    assert object_term(store) == expected


class Raising:
    """A value whose conversion method raises the error it was given."""

    def __init__(self, error):
        self.error = error

    def fail(self):
        raise self.error


@pytest.mark.parametrize("method", ["__float__", "__index__"])
@pytest.mark.parametrize("error", [KeyboardInterrupt(), MemoryError(), RuntimeError("boom"),
                                   TypeError("returned no number")], ids=repr)
def test_an_exception_raised_while_the_object_converts_propagates(store, method, error):
    value = type("Value", (Raising,), {method: Raising.fail})(error)
    with pytest.raises(type(error)) as caught:
        store.add(EX + "s", EX + "p", value)
    assert caught.value is error
    assert len(store) == 0


def test_boolean_is_not_stored_as_integer(store):
    store.add(EX + "s", EX + "p", True)
    store.add(EX + "s", EX + "p", 1)
    assert len(store) == 2


def test_adding_twice_stores_once(store):
    assert store.add(EX + "s", EX + "p", "o") is True
    assert store.add(EX + "s", EX + "p", "o") is False
    assert len(store) == 1
    # The same quad in a named graph is another quad.
    assert store.add(EX + "s", EX + "p", "o", EX + "g") is True
    assert len(store) == 2


def test_keyword_arguments(store):
    assert store.add(subject=EX + "s", predicate=EX + "p", object=1, graph=None) is True
    assert store.add(EX + "s", EX + "p", 1, graph=EX + "g") is True
    assert store.named_graphs() == [f"<{EX}g>"]


@pytest.mark.parametrize("term, expected", [
    (typed("42", "integer"), 42),
    (typed("+042", "int"), 42),
    (typed("-7", "long"), -7),
    (typed("-9223372036854775808", "integer"), -2**63),
    (typed("9223372036854775808", "integer"), "9223372036854775808"),
    (typed("12345678901234567890", "integer"), "12345678901234567890"),
    (typed("1.0", "integer"), "1.0"),
    (typed(" 1", "integer"), " 1"),
    (typed("-", "integer"), "-"),
    (typed("5", "short"), "5"),
    (typed("5", "nonNegativeInteger"), "5"),
    (typed("1.5", "decimal"), 1.5),
    (typed("1.", "double"), 1.0),
    (typed(".5", "float"), 0.5),
    (typed("+1e5", "double"), 1e5),
    (typed("2.5E-3", "double"), 0.0025),
    (typed("INF", "double"), math.inf),
    (typed("-Infinity", "float"), -math.inf),
    (typed("1e400", "double"), math.inf),
    (typed("-1e400", "double"), -math.inf),
    (typed("1e-400", "double"), 0.0),
    (typed("4.9e-324", "double"), 5e-324),
    # Leading zeros and fraction places count where the value overflows or underflows.
    (typed("0" * 400 + "1e-400", "double"), 0.0),
    (typed("0.0001e320", "double"), math.inf),
    (typed("-0.0001e-330", "double"), -0.0),
    (typed("abc", "double"), "abc"),
    (typed("1e", "double"), "1e"),
    (typed(".", "double"), "."),
    (typed("0x10", "double"), "0x10"),
    (typed("1_000", "double"), "1_000"),
    # xsd:boolean's four lexical forms; any other text is ill-formed and comes back as text.
    (typed("true", "boolean"), True),
    (typed("1", "boolean"), True),
    (typed("false", "boolean"), False),
    (typed("0", "boolean"), False),
    (typed("TRUE", "boolean"), "TRUE"),
    (typed(" true", "boolean"), " true"),
    (typed("2024-01-02T03:04:05Z", "dateTime"), "2024-01-02T03:04:05Z"),
    (typed("x", "string"), "x"),
    ('"x"^^<http://example.org/custom>', "x"),
    ('"chat"@fr', "chat"),
    ('"x"@en--ltr', "x"),
    ("<http://example.org/o>", "http://example.org/o"),
    ("<<( <http://example.org/s> <http://example.org/p> 1 )>>",
     f"<<( <http://example.org/s> <http://example.org/p> {typed('1', 'integer')} )>>"),
])
def test_terms_read_back_as_python_values(empty_store, term, expected):
    [row] = empty_store.query(f"SELECT ?x WHERE {{ VALUES ?x {{ {term} }} }}")
    assert row["x"] == expected
    assert type(row["x"]) is type(expected)


def test_nan_reads_back_as_nan(empty_store):
    [row] = empty_store.query(f"SELECT ?x WHERE {{ VALUES ?x {{ {typed('nan', 'double')} }} }}")
    assert math.isnan(row["x"])


def test_blank_node_reads_as_its_label(empty_store):
    [row] = empty_store.query("SELECT ?x WHERE { BIND(BNODE() AS ?x) }")
    assert row["x"].startswith("_:")
    assert row.term("x") == row["x"]
