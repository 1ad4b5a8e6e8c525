"""Store.validate with the native engine: the call's arguments and errors, the dictionary it
returns, the transient shapes graph that never stays behind, the warning about graphs an earlier
validation left, and shapes files that try to make a validation hang."""
import gzip
import time
import warnings

import pytest

import quarndb
from quarndb import Store

EX = "http://example.org/"
PREFIXES = ("@prefix sh: <http://www.w3.org/ns/shacl#> .\n@prefix ex: <http://example.org/> .\n"
            "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
            "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n")
# Every ex:C needs an ex:p value.
MIN_COUNT = "ex:S a sh:NodeShape ; sh:targetClass ex:C ; sh:property [ sh:path ex:p ; sh:minCount 1 ] ."
DATA = f"INSERT DATA {{ <{EX}a> a <{EX}C> . <{EX}b> a <{EX}C> ; <{EX}p> 1 }}"


def shapes_file(tmp_path, text, name="shapes.ttl"):
    path = tmp_path / name
    body = (PREFIXES + text).encode()
    path.write_bytes(gzip.compress(body) if name.endswith(".gz") else body)
    return str(path)


def dump(store):
    """Every quad of every graph, and the named graphs."""
    rows = store.query("SELECT ?s ?p ?o ?g WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }")
    quads = sorted(" ".join(row.term(v) or "" for v in ("s", "p", "o", "g")) for row in rows)
    return quads, sorted(store.named_graphs()), len(store)


@pytest.fixture
def filled(store):
    store.update(DATA)
    return store


def test_the_answer_and_nothing_left_behind(filled, tmp_path):
    before = dump(filled)
    path = shapes_file(tmp_path, MIN_COUNT)
    first = filled.validate(path, engine="native")
    assert first == {"conforms": False, "violations": 1, "engine": "native"}
    assert list(first) == ["conforms", "violations", "engine"]
    assert filled.validate(shapes=path, engine="native") == first
    assert dump(filled) == before


@pytest.mark.parametrize("text, conforms, violations", [
    ("", True, 0),  # an empty shapes graph
    (MIN_COUNT.replace("sh:minCount 1", "sh:minCount 1 ; sh:severity sh:Info"), False, 1),
    (MIN_COUNT.replace("sh:minCount 1", "sh:minCount 1 ; sh:severity sh:Debug"), True, 1),
    (MIN_COUNT.replace("sh:minCount 1", "sh:minCount 1 ; sh:severity ex:Mine"), False, 1),
    # Shapes of a named graph of a TriG file are no shapes.
    ("GRAPH ex:g { " + MIN_COUNT + " }", True, 0),
])
def test_conformance_by_severity(filled, tmp_path, text, conforms, violations):
    name = "shapes.trig" if "GRAPH" in text else "shapes.ttl"
    got = filled.validate(shapes_file(tmp_path, text, name), engine="native")
    assert (got["conforms"], got["violations"]) == (conforms, violations)


def test_named_graphs_are_not_validated(store, tmp_path):
    store.update(f"INSERT DATA {{ GRAPH <{EX}g> {{ <{EX}a> a <{EX}C> }} }}")
    assert store.validate(shapes_file(tmp_path, MIN_COUNT), engine="native")["conforms"]


def test_gzip_and_relative_iris(filled, tmp_path):
    assert filled.validate(shapes_file(tmp_path, MIN_COUNT, "shapes.ttl.gz"),
                           engine="native")["violations"] == 1
    # <> is the shapes file itself: the shape targets that node, which the data lacks.
    relative = "<> a sh:NodeShape ; sh:targetNode ex:a ; sh:class ex:D ."
    assert filled.validate(shapes_file(tmp_path, relative), engine="native")["violations"] == 1


def test_a_taken_transient_name_moves_to_the_next(filled, tmp_path):
    filled.update("INSERT DATA { <urn:quarn:transient> <urn:x:p> <urn:quarn:transient:1> }")
    before = dump(filled)
    got = filled.validate(shapes_file(tmp_path, MIN_COUNT), engine="native")
    assert got["violations"] == 1
    assert dump(filled) == before


@pytest.mark.parametrize("engine, error, message", [
    ("Native", ValueError, 'unknown engine "Native"; expected "native" or "adapted"'),
    ("", ValueError, 'unknown engine ""'),
])
def test_engine_names(store, tmp_path, engine, error, message):
    with pytest.raises(error, match=message):
        store.validate(shapes_file(tmp_path, MIN_COUNT), engine=engine)


def test_the_default_engine_is_the_adapted_one(filled, tmp_path):
    path = shapes_file(tmp_path, MIN_COUNT)
    assert filled.validate(path) == {"conforms": False, "violations": 1, "engine": "adapted"}
    # "vendored" is another name of the adapted engine, kept as given in the answer.
    assert filled.validate(path, engine="vendored") == {
        "conforms": False, "violations": 1, "engine": "vendored"}


@pytest.mark.parametrize("call, error", [
    (lambda s: s.validate(), TypeError),
    (lambda s: s.validate(1, engine="native"), TypeError),
    (lambda s: s.validate("x.ttl", engine=None), TypeError),
    (lambda s: s.validate("x.ttl", "native"), TypeError),
    (lambda s: s.validate("x.ttl", engine="native", format="turtle"), TypeError),
])
def test_argument_errors(store, call, error):
    with pytest.raises(error):
        call(store)


def test_checks_come_in_order(tmp_path):
    store = Store()
    store.close()
    missing = str(tmp_path / "missing.ttl")
    with pytest.raises(ValueError, match="unknown engine"):
        store.validate(missing, engine="Native")
    with pytest.raises(ValueError, match="^cannot infer an RDF format from shapes.xml: expected "
                                         r"one of \.ttl .* \.jsonld, optionally followed by \.gz; "
                                         "validate reads the format from the extension only$"):
        store.validate("shapes.xml", engine="native")
    with pytest.raises(OSError, match=f"^opening {missing}: "):
        store.validate(missing, engine="native")
    with pytest.raises(quarndb.QuarnError, match="^this Store has been closed$"):
        store.validate(shapes_file(tmp_path, MIN_COUNT), engine="native")


@pytest.mark.parametrize("text, message", [
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:pattern \"(\" .",
     "^ill-formed shapes graph: sh:pattern \\( does not compile: "),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:sparql [] .",
     '^unsupported: sh:sparql is not implemented by engine="native"; validate with '
     'engine="adapted" instead$'),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S .",
     "^shape references nest more than 48 deep$"),
    # What this engine cannot run is refused, never skipped: a parameter of a component the
    # shapes graph declares, a custom target (on a shape known by it alone), a node expression.
    ("ex:Mine a sh:ConstraintComponent ; sh:parameter [ sh:path ex:mine ] ; "
     'sh:validator [ a sh:SPARQLAskValidator ; sh:ask "ASK { FILTER (false) }" ] . '
     "ex:S a sh:NodeShape ; sh:targetNode ex:a ; ex:mine 1 .",
     "^unsupported: <http://example\\.org/mine>, a parameter of a constraint component the shapes "
     'graph declares, is not implemented by engine="native"; validate with engine="adapted" '
     "instead$"),
    ("ex:S sh:target [ a ex:MyTarget ] ; sh:class ex:D .",
     '^unsupported: sh:target is not implemented by engine="native"; validate with '
     'engine="adapted" instead$'),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:nodeByExpression [ sh:class ex:D ] .",
     '^unsupported: sh:nodeByExpression with a node expression is not implemented by '
     'engine="native"; validate with engine="adapted" instead$'),
    # A looped list names the node where it comes back as the shapes file writes it.
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:in ex:l . ex:l rdf:first 1 ; rdf:rest ex:m . "
     "ex:m rdf:first 2 ; rdf:rest ex:l .",
     "^ill-formed shapes graph: a list comes back to node <http://example\\.org/l>$"),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:minCount 1 ", "^RDF parse error: "),
])
def test_failures_leave_the_store_as_it_was(filled, tmp_path, text, message):
    before = dump(filled)
    with pytest.raises(quarndb.QuarnError, match=message):
        filled.validate(shapes_file(tmp_path, text), engine="native")
    assert dump(filled) == before


LEFTOVER = ("<{g}> holds 2 quads that an earlier Store.validate left in this store; they are not "
            'read, and store.update("DROP GRAPH <{g}>") removes them')


def test_leftover_graphs_are_warned_about_after_success(filled, tmp_path):
    filled.update("INSERT DATA { GRAPH <urn:quarn:python:shapes> { <urn:a> <urn:b> 1, 2 } "
                  "GRAPH <urn:quarn:shapes> { <urn:a> <urn:b> 3, 4 } }")
    filled.update("CREATE GRAPH <urn:quarn:other>")
    path = shapes_file(tmp_path, MIN_COUNT)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert filled.validate(path, engine="native")["violations"] == 1
    assert [(w.category, str(w.message)) for w in caught] == [
        (UserWarning, LEFTOVER.format(g="urn:quarn:shapes")),
        (UserWarning, LEFTOVER.format(g="urn:quarn:python:shapes")),
    ]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="urn:quarn:shapes"):
            filled.validate(path, engine="native")
        # A validation that fails warns about nothing.
        with pytest.raises(quarndb.QuarnError):
            filled.validate(shapes_file(tmp_path, "ex:S sh:path ( ex:p", "bad.ttl"), engine="native")


def test_an_empty_leftover_graph_is_no_warning(filled, tmp_path):
    filled.update("CREATE GRAPH <urn:quarn:python:shapes>")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        filled.validate(shapes_file(tmp_path, MIN_COUNT), engine="native")


def chain(levels, body):
    """ex:S0 ... ex:S<levels>: each ex:Si written by body(i) in terms of ex:S<i+1>."""
    return "\n".join(body(i) for i in range(levels))


# Shapes that would take exponential time or unbounded memory when followed as written; each
# must end quickly with a correct answer or a clean error.
HOSTILE = [
    # sh:and fan-out: 2^47 checks of the last shape if nothing is remembered.
    ("and-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(47, lambda i: f"ex:S{i} sh:and ( ex:S{i + 1} ex:S{i + 1} ) .") + "\nex:S47 sh:class ex:C .",
     None, (True, 0)),
    ("xone-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(40, lambda i: f"ex:S{i} sh:or ( ex:S{i + 1} ex:S{i + 1} ) .")
     + "\nex:S40 sh:xone ( ex:C1 ex:C1 ) . ex:C1 sh:class ex:C .", None, (False, 1)),
    # A path that names one node twice at every level: 2^30 entries if compiled as written.
    ("path-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:property [ sh:path _:p0 ; sh:maxCount 0 ] .\n"
     + chain(30, lambda i: f"_:p{i} sh:alternativePath ( _:p{i + 1} _:p{i + 1} ) .") + "\n_:p30 sh:zeroOrMorePath ex:p .",
     None, (False, 1)),
    ("looping-list", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:and _:l . _:l rdf:first ex:U ; rdf:rest _:l .",
     "^ill-formed shapes graph: a list comes back to node ", None),
    ("long-list", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:in ( "
     + " ".join(str(i) for i in range(100_001)) + " ) .",
     "^ill-formed shapes graph: a list holds more than 100000 members$", None),
    ("deep-nesting", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(5000, lambda i: f"ex:S{i} sh:node ex:S{i + 1} ."),
     "^ill-formed shapes graph: shape references nest more than 256 deep in the shapes graph$", None),
    ("nested-too-deep", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(60, lambda i: f"ex:S{i} sh:node ex:S{i + 1} ."),
     "^shape references nest more than 48 deep$", None),
    ("backtracking-pattern", 'ex:T a sh:NodeShape ; sh:targetSubjectsOf ex:long ; '
     'sh:property [ sh:path ex:long ; sh:pattern "^(a+)+$" ] .', None, (False, 1)),
]


def test_unique_keys_over_many_values_end_in_bounded_time(store, tmp_path):
    """Five key predicates with 1,000 values each: 10^15 keys per node if every combination were
    formed. :u1 and :u2 share a value of every predicate; :u3 misses one."""
    triples = []
    for node, shared in (("u1", 5), ("u2", 5), ("u3", 4)):
        triples.append(f"<{EX}{node}> a <{EX}K> .")
        for k in range(5):
            values = [f"{node}-{k}-{i}" for i in range(1, 1000)]
            values.append("shared" if k < shared else f"{node}-own")
            triples.extend(f'<{EX}{node}> <{EX}k{k}> "{v}" .' for v in values)
    store.update("INSERT DATA { " + " ".join(triples) + " }")
    path = shapes_file(tmp_path, "ex:S a sh:NodeShape ; sh:targetClass ex:K ; "
                                 "sh:uniqueValuesFor ( ex:k0 ex:k1 ex:k2 ex:k3 ex:k4 ) .")
    start = time.process_time()
    assert store.validate(path, engine="native") == {"conforms": False, "violations": 2,
                                                     "engine": "native"}
    assert time.process_time() - start < 60


@pytest.mark.parametrize("name, text, error, answer", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_shapes_end_in_bounded_time(filled, tmp_path, name, text, error, answer):
    filled.update(f'INSERT DATA {{ <{EX}x> <{EX}long> "{"a" * 100_000}b" }}')
    path = shapes_file(tmp_path, text)
    start = time.process_time()
    if error:
        with pytest.raises(quarndb.QuarnError, match=error):
            filled.validate(path, engine="native")
    else:
        got = filled.validate(path, engine="native")
        assert (got["conforms"], got["violations"]) == answer
    assert time.process_time() - start < 60, "a hostile shapes file held the store too long"
