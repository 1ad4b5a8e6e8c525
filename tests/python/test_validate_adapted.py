"""Store.validate with the adapted engine: conformance by severity, the errors of compiling
and running shapes, the constructs it refuses for now, and shapes files that try to make a
validation hang or exhaust memory."""
import time

import pytest

import quarndb
from test_validate import DATA, EX, MIN_COUNT, chain, dump, shapes_file


@pytest.fixture
def filled(store):
    store.update(DATA)
    return store


def validate(store, tmp_path, text):
    got = store.validate(shapes_file(tmp_path, text), engine="adapted")
    return got["conforms"], got["violations"]


@pytest.mark.parametrize("text, conforms, violations", [
    ("", True, 0),
    (MIN_COUNT.replace("sh:minCount 1", "sh:minCount 1 ; sh:severity sh:Warning"), False, 1),
    (MIN_COUNT.replace("sh:minCount 1", "sh:minCount 1 ; sh:severity sh:Info"), False, 1),
    (MIN_COUNT.replace("sh:minCount 1", "sh:minCount 1 ; sh:severity sh:Debug"), True, 1),
    # Any other severity does not break conformance either (the native engine differs).
    (MIN_COUNT.replace("sh:minCount 1", "sh:minCount 1 ; sh:severity ex:Mine"), True, 1),
    # Nested checks follow the same rule: a value conforms to a shape whose only results
    # are of sh:Debug severity.
    ("ex:T a sh:NodeShape ; sh:targetClass ex:C ; sh:node ex:D . "
     "ex:D sh:property [ sh:path ex:p ; sh:minCount 1 ; sh:severity sh:Debug ] .", True, 0),
    ("ex:T a sh:NodeShape ; sh:targetClass ex:C ; sh:node ex:D . "
     "ex:D sh:property [ sh:path ex:p ; sh:minCount 1 ; sh:severity sh:Info ] .", False, 1),
])
def test_conformance_by_severity(filled, tmp_path, text, conforms, violations):
    assert validate(filled, tmp_path, text) == (conforms, violations)


@pytest.mark.parametrize("text, answer", [
    # Two sibling property shapes sharing one qualified value shape: the shape's own qualified
    # shape is no sibling of itself, so both values count.
    ("ex:T a sh:NodeShape ; sh:targetNode ex:b ; "
     "sh:property [ sh:path ex:p ; sh:qualifiedValueShape ex:Q ; sh:qualifiedMinCount 1 ; "
     "sh:qualifiedValueShapesDisjoint true ] , "
     "[ sh:path ex:p ; sh:qualifiedValueShape ex:Q ; sh:qualifiedMinCount 1 ; "
     "sh:qualifiedValueShapesDisjoint true ] . ex:Q sh:datatype xsd:integer .", (True, 0)),
    # A shape known only by a constraint parameter of the newer drafts is still compiled.
    ("ex:T sh:targetNode ex:b ; sh:singleLine true ; sh:rootClass ex:R .", (False, 1)),
    # A node target outside the data is still validated.
    ("ex:T a sh:NodeShape ; sh:targetNode ex:nowhere ; sh:property [ sh:path ex:p ; sh:minCount 1 ] .",
     (False, 1)),
    # Closed shapes: the focus node's own triples, by the shape's property paths or by the
    # shapes of its classes.
    ("ex:T a sh:NodeShape ; sh:targetNode ex:b ; sh:closed true ; "
     "sh:ignoredProperties ( rdf:type ) ; sh:property [ sh:path ex:p ] .", (False, 1)),
    ("ex:T a sh:NodeShape ; sh:targetNode ex:b ; sh:closed sh:ByTypes . "
     "ex:U sh:targetClass ex:C ; sh:property [ sh:path ex:p ] , [ sh:path ex:q ] .", (True, 0)),
    ("ex:T a sh:NodeShape ; sh:targetNode ex:b ; sh:closed sh:ByTypes . "
     "ex:U sh:targetClass ex:C ; sh:property [ sh:path ex:p ] .", (False, 1)),
    # Self-reference over a cycle in the data stops where it comes back.
    ("ex:T a sh:NodeShape ; sh:targetNode ex:b ; sh:property [ sh:path ex:q ; sh:node ex:T ] .",
     (True, 0)),
])
def test_mended_behaviours(filled, tmp_path, text, answer):
    filled.update(f"INSERT DATA {{ <{EX}b> <{EX}q> <{EX}b> }}")
    assert validate(filled, tmp_path, text) == answer


@pytest.mark.parametrize("text, message", [
    ('ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:pattern "(" .',
     "^ill-formed shapes graph: invalid shapes graph: invalid sh:pattern: "),
    ('ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:pattern "a" ; sh:flags "g" .',
     "^ill-formed shapes graph: invalid shapes graph: unsupported sh:flags value 'g'$"),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:minCount -0 .",
     "^ill-formed shapes graph: invalid shapes graph: sh:minCount is not a non-negative integer$"),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:maxLength 4294967296 .",
     "^ill-formed shapes graph: invalid shapes graph: sh:maxLength is not a non-negative integer$"),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:nodeKind ex:IRI .",
     "^ill-formed shapes graph: invalid shapes graph: sh:nodeKind is not a known node kind$"),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:in ex:x .",
     "^ill-formed shapes graph: invalid shapes graph: sh:in is not a well-formed list$"),
    ("ex:S a sh:NodeShape ; sh:targetNode ex:a ; sh:or ex:x .",
     "^ill-formed shapes graph: invalid shapes graph: logical constraint is not a list$"),
    ('ex:S a sh:PropertyShape ; sh:targetNode ex:a ; sh:path "p" .',
     "^ill-formed shapes graph: invalid shapes graph: a literal is not a valid property path$"),
    ("ex:S a sh:PropertyShape ; sh:targetNode ex:a ; sh:path ( ex:p ) .",
     "^ill-formed shapes graph: invalid shapes graph: a sequence path needs at least two steps$"),
    ("ex:S a sh:PropertyShape ; sh:targetNode ex:a ; sh:path [ sh:alternativePath ( ex:p ) ] .",
     "^ill-formed shapes graph: invalid shapes graph: sh:alternativePath needs at least two alternatives$"),
    ("ex:S a sh:PropertyShape ; sh:targetNode ex:a ; sh:path [ ex:x ex:y ] .",
     "^ill-formed shapes graph: invalid shapes graph: blank node is not a valid property path$"),
    ("ex:S a sh:PropertyShape ; sh:targetNode ex:a ; sh:path "
     + "[ sh:inversePath " * 65 + "ex:p" + " ]" * 65 + " .",
     "^ill-formed shapes graph: invalid shapes graph: property path nested too deeply$"),
    # Constructs refused until they are built: never skipped silently.
    ("ex:S sh:targetNode ex:a ; sh:sparql [ sh:select \"SELECT $this WHERE {}\" ] .",
     "^unsupported: sh:sparql is not evaluated by the adapted engine$"),
    ("ex:S a sh:NodeShape ; sh:target [ sh:select \"SELECT ?this WHERE {}\" ] .",
     "^unsupported: SPARQL-based targets are not evaluated by the adapted engine$"),
    # Node expressions are read when they are evaluated: their errors come from the run.
    ("ex:S sh:targetNode ex:a ; sh:expression [ ex:unknown 1 ] .",
     "^unsupported: invalid shapes graph: unsupported node expression$"),
    ("ex:S sh:targetNode ex:a ; sh:expression [ <http://www.w3.org/ns/sparql#plus> ( 1 2 3 ) ] .",
     "^unsupported: invalid shapes graph: sparql:plus was given 3 arguments$"),
    ("ex:C a sh:ConstraintComponent ; sh:parameter [ sh:path ex:mine ] ; "
     "sh:validator [ sh:ask \"ASK {}\" ] . ex:S sh:targetNode ex:a ; ex:mine 1 .",
     "^unsupported: SPARQL-based constraint components are not evaluated by the adapted engine$"),
])
def test_failures_leave_the_store_as_it_was(filled, tmp_path, text, message):
    before = dump(filled)
    with pytest.raises(quarndb.QuarnError, match=message):
        filled.validate(shapes_file(tmp_path, text), engine="adapted")
    assert dump(filled) == before


# Prefixes of node expressions.
EXPR_PREFIXES = ("@prefix shnex: <http://www.w3.org/ns/shnex#> .\n"
                 "@prefix sparql: <http://www.w3.org/ns/sparql#> .\n")


NESTING = ("^unsupported: recursion limit exceeded: shapes nested more than 48 deep; a recursive "
           "shape nests one level per shape-valued constraint, not per link of data$")

# Shapes that would take exponential time, unbounded memory or a deep stack when followed as
# written; each must end quickly with a correct answer or a clean error.
HOSTILE = [
    ("and-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(47, lambda i: f"ex:S{i} sh:and ( ex:S{i + 1} ex:S{i + 1} ) .") + "\nex:S47 sh:class ex:C .",
     NESTING, None),
    ("or-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(40, lambda i: f"ex:S{i} sh:or ( ex:S{i + 1} ex:S{i + 1} ) .")
     + "\nex:S40 sh:xone ( ex:C1 ex:C1 ) . ex:C1 sh:class ex:C .",
     "^unsupported: the validation made more than [0-9]+ shape checks; nested shapes fan out too widely$",
     None),
    ("path-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:property [ sh:path _:p0 ; sh:maxCount 0 ] .\n"
     + chain(30, lambda i: f"_:p{i} sh:alternativePath ( _:p{i + 1} _:p{i + 1} ) .") + "\n_:p30 sh:zeroOrMorePath ex:p .",
     "^unsupported: a property path has more than 10000 steps$", None),
    ("looping-list", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:and _:l . _:l rdf:first ex:U ; rdf:rest _:l .",
     "^ill-formed shapes graph: invalid shapes graph: logical constraint is not a list$", None),
    ("long-list", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:in ( "
     + " ".join(str(i) for i in range(100_001)) + " ) .", None, (False, 1)),
    ("deep-nesting", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(5000, lambda i: f"ex:S{i} sh:node ex:S{i + 1} ."), NESTING, None),
    ("cyclic-references", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:T ; sh:not ex:T .",
     None, (False, 1)),
    ("backtracking-pattern", 'ex:T a sh:NodeShape ; sh:targetSubjectsOf ex:long ; '
     'sh:property [ sh:path ex:long ; sh:pattern "^(a+)+$" ] .', None, (False, 1)),
    ("expression-reaching-its-own-shape", EXPR_PREFIXES + "ex:T a sh:NodeShape ; sh:targetNode ex:a ; "
     "sh:expression [ shnex:conformsToShape ( sh:this ex:T ) ] .",
     "^unsupported: recursion limit exceeded: node expressions check shape conformance more than "
     "48 deep; a shape's node expression reaches the same shape again through a conformance form$",
     None),
    ("backtracking-regex-call", EXPR_PREFIXES + "ex:T a sh:NodeShape ; sh:targetSubjectsOf ex:long ; "
     'sh:expression [ sparql:regex ( [ shnex:pathValues ex:long ] "^(a+)+$" ) ] .', None, (False, 1)),
    ("closure-over-a-long-chain", "ex:T a sh:NodeShape ; sh:targetNode ex:n0 ; "
     "sh:property [ sh:path [ sh:oneOrMorePath ex:next ] ; sh:maxCount 5000 ] .", None, (True, 0)),
]


@pytest.mark.parametrize("name, text, error, answer", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_shapes_end_in_bounded_time(filled, tmp_path, name, text, error, answer):
    filled.update(f'INSERT DATA {{ <{EX}x> <{EX}long> "{"a" * 100_000}b" }}')
    filled.update("INSERT DATA { " + " ".join(
        f"<{EX}n{i}> <{EX}next> <{EX}n{i + 1}> ." for i in range(5000)) + " }")
    path = shapes_file(tmp_path, text)
    start = time.process_time()
    if error:
        with pytest.raises(quarndb.QuarnError, match=error):
            filled.validate(path, engine="adapted")
    else:
        got = filled.validate(path, engine="adapted")
        assert (got["conforms"], got["violations"]) == answer
    assert time.process_time() - start < 60, "a hostile shapes file held the store too long"
