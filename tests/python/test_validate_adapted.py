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
    # A shape that is a class through a subclass of rdfs:Class targets its instances (the native
    # engine needs rdf:type rdfs:Class itself).
    ("ex:C a ex:Meta, sh:NodeShape ; sh:property [ sh:path ex:p ; sh:minCount 1 ] . "
     "ex:Meta <http://www.w3.org/2000/01/rdf-schema#subClassOf> ex:Meta2 . "
     "ex:Meta2 <http://www.w3.org/2000/01/rdf-schema#subClassOf> <http://www.w3.org/2000/01/rdf-schema#Class> .",
     (False, 1)),
    ("ex:C a ex:Meta, sh:NodeShape ; sh:property [ sh:path ex:p ; sh:minCount 1 ] . "
     "ex:Meta <http://www.w3.org/2000/01/rdf-schema#subClassOf> sh:ShapeClass .", (False, 1)),
    # Self-reference over a cycle in the data stops where it comes back.
    ("ex:T a sh:NodeShape ; sh:targetNode ex:b ; sh:property [ sh:path ex:q ; sh:node ex:T ] .",
     (True, 0)),
])
def test_mended_behaviours(filled, tmp_path, text, answer):
    filled.update(f"INSERT DATA {{ <{EX}b> <{EX}q> <{EX}b> }}")
    assert validate(filled, tmp_path, text) == answer


P = f"<{EX}p>"
# A component whose SELECT validator reports a focus node without a value on the path: it
# runs once per focus node, so it finds the absence a per-value run would never see.
REQUIRED = ("ex:Required a sh:ConstraintComponent ; sh:parameter [ sh:path ex:required ] ; "
            "sh:propertyValidator [ sh:select \"SELECT $this WHERE { FILTER NOT EXISTS { $this $PATH ?v } }\" ] . ")


@pytest.mark.parametrize("text, answer", [
    # One result per solution of a constraint's SELECT query, per focus node.
    (f'ex:S sh:targetClass ex:C ; sh:sparql [ sh:select "SELECT $this WHERE {{ FILTER NOT EXISTS {{ $this {P} ?x }} }}" ] .',
     (False, 1)),
    (f'ex:S sh:targetClass ex:C ; sh:sparql [ sh:select "SELECT $this ?v WHERE {{ ?s a ?v }}" ] .',
     (False, 4)),
    # A deactivated constraint runs no query and reports nothing.
    (f'ex:S sh:targetClass ex:C ; sh:sparql [ sh:deactivated true ; sh:select "SELECT $this WHERE {{ }}" ] .',
     (True, 0)),
    # sh:ask: a focus node conforms when the query answers true.
    (f'ex:S sh:targetClass ex:C ; sh:sparql [ sh:ask "ASK {{ $this {P} ?x }}" ] .', (False, 1)),
    # Prefixes declared anywhere in the shapes graph serve a query without sh:prefixes.
    ('ex:S sh:targetClass ex:C ; sh:sparql [ sh:select "SELECT $this WHERE { $this ex:p 1 }" ] . '
     'ex: sh:declare [ sh:prefix "ex" ; sh:namespace "http://example.org/" ] .', (False, 1)),
    # A SPARQL-based target: its solutions' ?this are the focus nodes.
    (f'ex:S sh:target [ sh:select "SELECT ?this WHERE {{ ?this {P} ?x }}" ] ; sh:class ex:D .', (False, 1)),
    (REQUIRED + "ex:S sh:targetClass ex:C ; sh:property [ sh:path ex:p ; ex:required true ] .", (False, 1)),
    # An ASK validator runs per value node with $value bound.
    ("ex:Odd a sh:ConstraintComponent ; sh:parameter [ sh:path ex:odd ] ; "
     "sh:validator [ sh:ask \"ASK { FILTER ($value != $odd) }\" ] . "
     "ex:S sh:targetClass ex:C ; sh:property [ sh:path ex:p ; ex:odd 1 ] .", (False, 1)),
])
def test_shacl_sparql(filled, tmp_path, text, answer):
    assert validate(filled, tmp_path, text) == answer


@pytest.mark.parametrize("text, answer", [
    # ex:a has no ex:p, ex:b has 1: the sum of nothing is 0.
    ("ex:S sh:targetClass ex:C ; sh:expression [ sparql:greater-than ( "
     "[ shnex:sum [ shnex:pathValues ex:p ] ] 0 ) ] .", (False, 1)),
    # A call whose SPARQL evaluation fails yields nothing, which is not true.
    ("ex:S sh:targetClass ex:C ; sh:expression [ sparql:divide ( 1 0 ) ] .", (False, 2)),
    # Which shape a node must meet is computed from its data.
    ("ex:S sh:targetClass ex:C ; sh:nodeByExpression [ shnex:if [ shnex:exists "
     "[ shnex:pathValues ex:p ] ] ; shnex:then ex:Int ; shnex:else ex:None ] . "
     "ex:Int sh:property [ sh:path ex:p ; sh:datatype xsd:integer ] . ex:None sh:not [ ] .", (False, 1)),
    ("ex:S sh:targetClass ex:C ; sh:uniqueValuesFor rdf:type .", (False, 2)),
])
def test_node_expressions(filled, tmp_path, text, answer):
    assert validate(filled, tmp_path, EXPR_PREFIXES + text) == answer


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
    # SHACL-SPARQL: texts that do not parse, prefixes that would be spliced into a query, a
    # validator without a query, and a query that reports a failure.
    ("ex:S a sh:NodeShape ; sh:target [ sh:select \"SELECT ?this WHERE {\" ] .",
     "^ill-formed shapes graph: SPARQL error: line 1 column "),
    ('ex:S sh:targetNode ex:a ; sh:sparql [ sh:prefixes ex:S ; sh:select "SELECT $this WHERE {}" ] ; '
     'sh:declare [ sh:prefix "a> <x" ; sh:namespace "http://x/" ] .',
     '^ill-formed shapes graph: invalid shapes graph: sh:prefix "a> <x" is not a SPARQL prefix name$'),
    ('ex:S sh:targetNode ex:a ; sh:sparql [ sh:prefixes ex:S ; sh:select "SELECT $this WHERE {}" ] ; '
     'sh:declare [ sh:prefix "ex" ; sh:namespace "http://x/> . } DELETE WHERE { ?s ?p ?o " ] .',
     '^ill-formed shapes graph: invalid shapes graph: sh:namespace "http://x/> . } DELETE WHERE '),
    ("ex:C a sh:ConstraintComponent ; sh:parameter [ sh:path ex:mine ] ; "
     "sh:validator [ sh:message \"m\" ] . ex:S sh:targetNode ex:a ; ex:mine 1 .",
     "^ill-formed shapes graph: invalid shapes graph: sh:sparql needs either sh:select or sh:ask$"),
    ("ex:S sh:target [ a ex:MyTarget ] ; sh:class ex:D .",
     r"^unsupported: a custom target type \(a value of sh:target without sh:select\) is not implemented: "
     r"<http://example\.org/S> sh:target \[ a <http://example\.org/MyTarget> \]$"),
    ("ex:S sh:target ex:Mine ; sh:class ex:D .",
     r"^unsupported: a custom target type \(a value of sh:target without sh:select\) is not implemented: "
     r"<http://example\.org/S> sh:target <http://example\.org/Mine>$"),
    ("ex:S sh:targetNode ex:a ; sh:sparql [ sh:select "
     "\"SELECT $this ?failure WHERE { BIND (true AS ?failure) }\" ] .",
     r"^unsupported: SPARQL error: the query reported a failure \(a solution binds \?failure to true\)$"),
    # Node expressions are read when they are evaluated: their errors come from the run.
    ("ex:S sh:targetNode ex:a ; sh:expression [ ex:unknown 1 ] .",
     "^unsupported: invalid shapes graph: unsupported node expression$"),
    ("ex:S sh:targetNode ex:a ; sh:expression [ <http://www.w3.org/ns/sparql#plus> ( 1 2 3 ) ] .",
     "^unsupported: invalid shapes graph: sparql:plus was given 3 arguments$"),
])
def test_failures_leave_the_store_as_it_was(filled, tmp_path, text, message):
    before = dump(filled)
    with pytest.raises(quarndb.QuarnError, match=message):
        filled.validate(shapes_file(tmp_path, text), engine="adapted")
    assert dump(filled) == before


# Prefixes of node expressions.
EXPR_PREFIXES = ("@prefix shnex: <http://www.w3.org/ns/shnex#> .\n"
                 "@prefix sparql: <http://www.w3.org/ns/sparql#> .\n")


FANS_OUT = "^unsupported: the validation made more than [0-9]+ shape checks; nested shapes fan out too widely$"
NESTING = ("^unsupported: recursion limit exceeded: shapes nested more than 48 deep; a recursive "
           "shape nests one level per shape-valued constraint, not per link of data$")

# Shapes that would take exponential time, unbounded memory or a deep stack when followed as
# written; each must end quickly with a correct answer or a clean error.
HOSTILE = [
    ("and-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(47, lambda i: f"ex:S{i} sh:and ( ex:S{i + 1} ex:S{i + 1} ) .") + "\nex:S47 sh:class ex:C .",
     FANS_OUT, None),
    ("or-fan-out", "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S0 .\n"
     + chain(40, lambda i: f"ex:S{i} sh:or ( ex:S{i + 1} ex:S{i + 1} ) .")
     + "\nex:S40 sh:xone ( ex:C1 ex:C1 ) . ex:C1 sh:class ex:C .",
     FANS_OUT, None),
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


# A graph with cycles along ex:p and ex:q and a literal at the end of one ex:q edge.
PATH_DATA = (f"PREFIX ex: <{EX}> INSERT DATA {{ ex:a ex:p ex:b . ex:b ex:p ex:c . ex:c ex:p ex:a . "
             "ex:b ex:q ex:d . ex:d ex:q ex:a . ex:c ex:q \"lit\" . ex:d ex:p ex:d }")
PATH_KINDS = {
    "inverse": "[ sh:inversePath {} ]",
    "sequence": "( {} ex:q )",
    "alternative": "[ sh:alternativePath ( {} ex:q ) ]",
    "zeroOrMore": "[ sh:zeroOrMorePath {} ]",
    "oneOrMore": "[ sh:oneOrMorePath {} ]",
    "zeroOrOne": "[ sh:zeroOrOnePath {} ]",
}
INNER_PATHS = {"predicate": "ex:p", **{k: v.format("ex:p") for k, v in PATH_KINDS.items()}}
NESTED_PATHS = {f"{outer} of {inner}": form.format(path)
                for outer, form in PATH_KINDS.items() for inner, path in INNER_PATHS.items()}
NESTED_PATHS["inverse of inverse of inverse"] = "[ sh:inversePath [ sh:inversePath [ sh:inversePath ex:p ] ] ]"
FOCUS = "sh:targetNode ex:a, ex:b, ex:c, ex:d"


@pytest.mark.parametrize("path", NESTED_PATHS.values(), ids=NESTED_PATHS.keys())
def test_path_in_sparql_means_the_shape_path(store, tmp_path, path):
    """$PATH written into a SHACL-SPARQL query reaches the values the shape's own path does:
    one result per distinct (focus, value) pair either way (a SPARQL sequence or alternative
    path may repeat a pair)."""
    store.update(PATH_DATA)
    by_path = validate(store, tmp_path, f"ex:S a sh:NodeShape ; {FOCUS} ; "
                       f"sh:property [ sh:path {path} ; sh:datatype ex:NoSuchType ] .")
    by_query = validate(store, tmp_path, f"ex:S a sh:NodeShape ; {FOCUS} ; sh:property [ sh:path {path} ; "
                        'sh:sparql [ sh:select "SELECT DISTINCT $this ?value WHERE { $this $PATH ?value }" ] ] .')
    assert by_query == by_path


ORDER_DATA = (f"PREFIX ex: <{EX}> INSERT DATA {{ ex:n1 ex:p \"hello\"@fr ; ex:q \"a\"@en ; ex:r \"b\" ; "
              "ex:s \"c\" ; ex:t \"a\" ; ex:u \"z\"@fr ; ex:v 3 }")


@pytest.mark.parametrize("engine", ["native", "adapted"])
@pytest.mark.parametrize("constraints, violations", [
    # a language-tagged string is ordered against nothing, so never in range
    ("[ sh:path ex:p ; sh:minInclusive \"b\" ]", 1),
    ("[ sh:path ex:p ; sh:maxInclusive \"z\" ]", 1),
    ("[ sh:path ex:p ; sh:minExclusive \"a\" ]", 1),
    ("[ sh:path ex:p ; sh:maxExclusive \"z\" ]", 1),
    ("[ sh:path ex:p ; sh:maxInclusive \"z\"@fr ]", 1),
    ("[ sh:path ex:s ; sh:maxInclusive \"z\"@fr ]", 1),
    ("[ sh:path ex:q ; sh:lessThan ex:r ]", 1),
    ("[ sh:path ex:q ; sh:lessThanOrEquals ex:r ]", 1),
    ("[ sh:path ex:r ; sh:lessThan ex:u ]", 1),
    ("[ sh:path ex:p ; sh:lessThanOrEquals ex:u ]", 1),
    ("[ sh:path ex:p ; sh:minInclusive \"b\" ] , [ sh:path ex:q ; sh:lessThan ex:r ]", 2),
    # other strings and kinds keep their order
    ("[ sh:path ex:s ; sh:minInclusive \"b\" ]", 0),
    ("[ sh:path ex:t ; sh:minInclusive \"b\" ]", 1),
    ("[ sh:path ex:t ; sh:lessThan ex:r ]", 0),
    ("[ sh:path ex:s ; sh:lessThanOrEquals ex:r ]", 1),
    ("[ sh:path ex:v ; sh:maxExclusive 4 ]", 0),
    ("[ sh:path ex:v ; sh:maxExclusive \"4\" ]", 1),
])
def test_language_tagged_strings_are_incomparable(store, tmp_path, engine, constraints, violations):
    store.update(ORDER_DATA)
    shapes = f"ex:S a sh:NodeShape ; sh:targetNode ex:n1 ; sh:property {constraints} ."
    got = store.validate(shapes_file(tmp_path, shapes), engine=engine)
    assert (got["conforms"], got["violations"]) == (violations == 0, violations)


UNIQUE_DATA = (f"PREFIX ex: <{EX}> INSERT DATA {{ ex:x1 a ex:K ; ex:a 1 ; ex:b 2 . "
               "ex:x2 a ex:K ; ex:a 1 ; ex:b 2 }")
UNIQUE = "ex:S a sh:NodeShape ; sh:targetClass ex:K ; sh:uniqueValuesFor ex:a . "


def reifier(value, severity):
    return f"ex:r rdf:reifies <<( ex:S sh:uniqueValuesFor {value} )>> ; sh:severity {severity} ."


@pytest.mark.parametrize("text, answer", [
    (UNIQUE, (False, 2)),
    (UNIQUE + reifier("ex:a", "sh:Debug"), (True, 2)),
    (UNIQUE + reifier("ex:a", "sh:Warning"), (False, 2)),
    # the annotation belongs to the value its triple names
    (UNIQUE + "ex:S sh:uniqueValuesFor ex:b . " + reifier("ex:b", "sh:Debug"), (False, 4)),
])
def test_unique_values_for_takes_its_annotation(store, tmp_path, text, answer):
    store.update(UNIQUE_DATA)
    assert validate(store, tmp_path, text) == answer


# Where the two engines must agree: a looped list is refused by both, sh:ignoredProperties too;
# shape checks nest alike in both. A top-level check (of a target's focus node or of an
# sh:targetWhere candidate) is at depth 0 and every shape that a check reaches through a
# shape-valued constraint, a property shape included, is checked one level deeper: a check at
# depth 48 runs and one at depth 49 is refused. The chains below run on ex:a, which is its own
# ex:p value, its own one-member list and the reifier of its ex:p triple, so every route
# reaches the next shape on the same node. A recursive shape that follows ex:next from ex:n0
# to ex:n24 spends two levels a link.
NEST_DATA = (f"PREFIX ex: <{EX}> PREFIX rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> "
             "INSERT DATA { ex:a ex:p ex:a ; rdf:first ex:a ; rdf:rest rdf:nil ; "
             "rdf:reifies <<( ex:a ex:p ex:a )>> . "
             + " ".join(f"ex:n{i} ex:next ex:n{i + 1} ." for i in range(24)) + " }")
RECURSIVE_LIST = "ex:List a sh:NodeShape ; sh:targetNode ex:{} ; sh:property [ sh:path ex:next ; sh:node ex:List ] ."
# How ex:S{i} reaches ex:S{j}, one level down.
NEST_ROUTES = {
    "node": "ex:S{i} sh:node ex:S{j} .",
    "property": "ex:S{i} sh:property ex:S{j} . ex:S{j} sh:path ex:p .",
    "qualifiedValueShape": "ex:S{i} sh:qualifiedValueShape ex:S{j} ; sh:qualifiedMinCount 1 .",
    "not": "ex:S{i} sh:not ex:S{j} .",
    "and": "ex:S{i} sh:and ( ex:S{j} ) .",
    "or": "ex:S{i} sh:or ( ex:S{j} ) .",
    "xone": "ex:S{i} sh:xone ( ex:S{j} ) .",
    "someValue": "ex:S{i} sh:someValue ex:S{j} .",
    "nodeByExpression": "ex:S{i} sh:nodeByExpression ex:S{j} .",
    "reifierShape": "ex:S{i} sh:path ex:p ; sh:reifierShape ex:S{j} .",
    "memberShape": "ex:S{i} sh:memberShape ex:S{j} .",
}
# What the last shape of a chain holds, and how many levels below it that is checked.
NEST_LAST = {
    "class": ("ex:S{n} sh:class ex:C .", 0),
    "not": ("ex:S{n} sh:not ex:N . ex:N sh:class ex:D .", 1),
    "property": ("ex:S{n} sh:property [ sh:path ex:p ; sh:class ex:C ] .", 1),
}
NESTED_TOO_DEEP = {"native": "^shape references nest more than 48 deep$",
                   "adapted": "^unsupported: recursion limit exceeded: (shapes nested|node expressions "
                              "check shape conformance) more than 48 deep; "}


def nested(route, last, target, depth):
    """A chain of shapes whose deepest check is at `depth`: below ex:T, which targets ex:a and
    refers to ex:S1 (at depth 1) with sh:node, or whose sh:targetWhere is ex:S1 (at depth 0)."""
    text, below = NEST_LAST[last]
    if target == "targetNode":
        top, n = "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:node ex:S1 .", depth - below
    else:
        top = "ex:T a sh:NodeShape ; sh:targetWhere ex:S1 ; sh:class ex:D . ex:S1 a sh:NodeShape ."
        n = depth - below + 1
    links = [NEST_ROUTES[route].format(i=i, j=i + 1) for i in range(1, n)]
    return "\n".join([top, *links, text.format(n=n)])


AGREEMENT = [
    ("looped ignoredProperties",
     "ex:T a sh:NodeShape ; sh:targetNode ex:a ; sh:closed true ; sh:ignoredProperties ex:l . "
     "ex:l rdf:first rdf:type ; rdf:rest ex:m . ex:m rdf:first ex:p ; rdf:rest ex:l .",
     {"native": "^ill-formed shapes graph: a list comes back to node <http://example\\.org/l>$",
      "adapted": "^ill-formed shapes graph: invalid shapes graph: sh:ignoredProperties is a list "
                 "that comes back on itself$"}),
    ("a recursive shape along 23 links", RECURSIVE_LIST.format("n1"), None),
    ("a recursive shape along 24 links", RECURSIVE_LIST.format("n0"), NESTED_TOO_DEEP),
] + [
    (f"{route} to {last} under {target}, {depth} deep", nested(route, last, target, depth),
     None if depth == 48 else NESTED_TOO_DEEP)
    for route in NEST_ROUTES for last in NEST_LAST for target in ("targetNode", "targetWhere")
    for depth in (48, 49)
]


@pytest.mark.parametrize("name, text, errors", AGREEMENT, ids=[a[0] for a in AGREEMENT])
def test_the_engines_agree_on_looped_lists_and_nesting_depth(filled, tmp_path, name, text, errors):
    filled.update(NEST_DATA)
    answers = {}
    for engine in ("native", "adapted"):
        path = shapes_file(tmp_path, text)
        if errors:
            with pytest.raises(quarndb.QuarnError, match=errors[engine]):
                filled.validate(path, engine=engine)
        else:
            got = filled.validate(path, engine=engine)
            answers[engine] = got["conforms"], got["violations"]
    assert len(set(answers.values())) <= 1, answers
