"""Store.update: counts, all-or-nothing requests, policy decisions on writes, and errors."""
import pytest

import quarndb
from quarndb import Policy, Principal, Store

EX = "http://example.org/"
PREFIX = f"PREFIX : <{EX}> "


def dump(store):
    """Everything the store holds: every quad in N-Triples terms, then the named graphs."""
    rows = store.query(
        "SELECT ?s ?p ?o ?g WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }")
    quads = sorted(" ".join(row.term(v) or "" for v in ("s", "p", "o", "g")) for row in rows)
    return quads, sorted(store.named_graphs()), len(store)


@pytest.fixture
def filled(store):
    store.update(PREFIX + "INSERT DATA { :a :p 1 . :a :secret 2 . :a :q <<( :a :secret 2 )>> . "
                          "GRAPH :g { :b :p 3 } }")
    return store


def test_counts_come_in_a_fixed_key_order(store):
    first = store.update(PREFIX + "INSERT DATA { :a :p 1 . :a :p 2 }")
    assert list(first.items()) == [
        ("inserted", 2), ("deleted", 0), ("graphsCreated", 0), ("graphsDropped", 0)]
    assert store.update(PREFIX + "INSERT DATA { :a :p 1 . :a :p 2 }")["inserted"] == 0
    counts = store.update(PREFIX + "CREATE GRAPH :x ; DELETE DATA { :a :p 1 } ; DROP GRAPH :x")
    assert counts == {"inserted": 0, "deleted": 1, "graphsCreated": 1, "graphsDropped": 1}


@pytest.mark.parametrize("request_text, created, dropped, graphs", [
    ("INSERT DATA { GRAPH :n { :a :p 1 } }", 0, 0, ["g", "h", "n"]),
    ("CREATE GRAPH :n", 1, 0, ["g", "h", "n"]),
    ("COPY :g TO :n", 0, 0, ["g", "h", "n"]),
    ("COPY :g TO :h", 0, 1, ["g", "h"]),      # the destination goes, and is filled again
    ("MOVE :g TO :h", 0, 2, ["h"]),
    ("MOVE :g TO :n", 0, 1, ["h", "n"]),
    ("ADD :g TO :h", 0, 0, ["g", "h"]),
    ("CLEAR GRAPH :g", 0, 0, ["g", "h"]),
    ("DELETE DATA { GRAPH :g { :a :p 1 } }", 0, 0, ["g", "h"]),
    ("DROP DEFAULT", 0, 0, ["g", "h"]),
    ("DROP ALL", 0, 2, []),
])
def test_what_the_graph_counts_count(store, request_text, created, dropped, graphs):
    store.update(PREFIX + "INSERT DATA { :d :p 0 . GRAPH :g { :a :p 1 } GRAPH :h { :b :p 2 } }")
    counts = store.update(PREFIX + request_text)
    assert (counts["graphsCreated"], counts["graphsDropped"]) == (created, dropped)
    assert store.named_graphs() == [f"<{EX}{g}>" for g in graphs]


@pytest.mark.parametrize("last, error, text", [
    ("INSERT DATA { :c :p", quarndb.SyntaxError, "SPARQL syntax error: "),
    ("CREATE GRAPH :x ; CREATE GRAPH :x", quarndb.QuarnError,
     "the graph <http://example.org/x> already exists"),
    ("LOAD <http://example.org/remote.ttl>", quarndb.QuarnError, "io error: LOAD <http://example.org/remote.ttl>: "),
    ("DELETE DATA { :a :secret 2 }", quarndb.PolicyError, "access denied by policy"),
    # The quad quotes the hidden predicate: hidden from queries, so not removable either.
    ("DELETE DATA { :a :q <<( :a :secret 2 )>> }", quarndb.PolicyError, "access denied by policy"),
])
def test_a_failing_last_operation_leaves_the_store_as_it_was(filled, last, error, text):
    before = dump(filled)
    # The policy hides :secret, so only the removal of a quad with :secret is refused: the earlier
    # operations would succeed on their own.
    policy = Policy().deny_predicate(EX + "secret")
    with pytest.raises(error) as raised:
        filled.update(PREFIX + "INSERT DATA { :n :p 1 } ; DELETE DATA { :a :p 1 } ; DROP GRAPH :g ; "
                      + last, policy=policy)
    assert str(raised.value).startswith(text)
    assert dump(filled) == before


@pytest.mark.parametrize("request_text", [
    "DELETE { ?s ?p ?o } WHERE { ?s ?p ?o VALUES ?v { } }",
    "INSERT { ?s :q ?v } WHERE { ?s ?p ?o VALUES ?v { } }",
    "DELETE { ?s ?p ?o } WHERE { ?s ?p ?o { VALUES () { } } UNION { VALUES ?x { } } }",
])
def test_an_empty_values_block_changes_nothing(filled, request_text):
    before = dump(filled)
    assert filled.update(PREFIX + request_text) == {
        "inserted": 0, "deleted": 0, "graphsCreated": 0, "graphsDropped": 0}
    assert dump(filled) == before


def test_deny_all_refuses_writes_and_drops_nothing(filled):
    before = dump(filled)
    with pytest.raises(quarndb.PolicyError, match="^access denied by policy$"):
        filled.update(PREFIX + "INSERT DATA { :n :p 1 }", policy=Policy.deny_all())
    # Nothing is readable, so nothing is removed, as a CLEAR would remove nothing.
    for request in ("DROP ALL", "DROP SILENT GRAPH :g", "MOVE :g TO :h"):
        assert filled.update(PREFIX + request, policy=Policy.deny_all()) == {
            "inserted": 0, "deleted": 0, "graphsCreated": 0, "graphsDropped": 0}
    assert dump(filled) == before
    assert filled.update(PREFIX + "INSERT DATA { :n :p 1 }")["inserted"] == 1


@pytest.mark.parametrize("policy, error", [
    (Policy.deny_all(), None),
    (Policy.deny_all().allow_graph(EX + "other"), None),   # opens nothing of :g
    (Policy.deny_all().allow_graph(EX + "g"), quarndb.PolicyError),
    (Policy.deny_all().allow_predicate(EX + "p"), quarndb.PolicyError),
    (Policy.deny_all().fail_closed(), quarndb.QuarnError),
], ids=["deny_all", "allow_other_graph", "allow_graph", "allow_predicate", "fail_closed"])
@pytest.mark.parametrize("request_text", ["DROP GRAPH :g", "CLEAR GRAPH :g", "COPY DEFAULT TO :g"])
def test_deny_all_removes_nothing_and_raises_once_an_allow_opens_the_graph(
        filled, policy, error, request_text):
    """deny_all() refuses every removal: a DROP that finds nothing readable removes nothing and
    raises nothing, one that an allow lets read a quad raises PolicyError."""
    before = dump(filled)
    if error is None:
        assert filled.update(PREFIX + request_text, policy=policy) == {
            "inserted": 0, "deleted": 0, "graphsCreated": 0, "graphsDropped": 0}
    else:
        with pytest.raises(error, match="^access denied by policy$") as raised:
            filled.update(PREFIX + request_text, policy=policy)
        assert type(raised.value) is error
    assert dump(filled) == before


def test_what_drop_tells_of_hidden_quads(make_store):
    """Two stores the principal cannot tell apart by a query: DROP's answer, and CREATE GRAPH
    after it, tell whether the graph holds quads it cannot read, and nothing more."""
    policy = Policy().deny_predicate(EX + "salary")
    views, answers = [], []
    for hidden in ("", ":a :salary 1 . :a :salary 2"):
        store = make_store()
        store.update(PREFIX + f"INSERT DATA {{ GRAPH :g {{ :a :p 2 . {hidden} }} }}")
        views.append([row.to_dict() for row in store.query(
            "SELECT * WHERE { GRAPH ?g { ?s ?p ?o } }", policy=policy)])
        dropped = store.update(PREFIX + "DROP GRAPH :g", policy=policy)
        try:
            store.update(PREFIX + "CREATE GRAPH :g ; DROP GRAPH :g", policy=policy)
            recreated = True
        except quarndb.QuarnError as e:
            assert str(e) == f"the graph <{EX}g> already exists"
            recreated = False
        answers.append((dropped, recreated))
    assert views[0] == views[1]
    gone = {"inserted": 0, "deleted": 1, "graphsCreated": 0, "graphsDropped": 1}
    assert answers == [(gone, True), ({**gone, "graphsDropped": 0}, False)]
    # Whether a graph exists at all is told to any principal.
    with pytest.raises(quarndb.QuarnError, match=f"^the graph <{EX}nope> does not exist$"):
        store.update(PREFIX + "DROP GRAPH :nope", policy=Policy.deny_all())


# Salaries are hidden: :h holds only hidden quads, :g a visible and a hidden one, :e nothing.
HIDDEN_SALARIES = ':x :p 1 . :x :salary 10 . GRAPH :g { :a :name "A" . :a :salary 100 } ' \
                  'GRAPH :h { :b :salary 200 }'


@pytest.mark.parametrize("request_text, counts, after", [
    ("DROP GRAPH :g", (0, 1, 0), ':x :p 1 . :x :salary 10 . GRAPH :g { :a :salary 100 } '
                                 'GRAPH :h { :b :salary 200 }'),
    ("DROP GRAPH :h", (0, 0, 0), HIDDEN_SALARIES),
    ("DROP GRAPH :e", (0, 0, 1), HIDDEN_SALARIES),
    ("DROP NAMED", (0, 1, 1), ':x :p 1 . :x :salary 10 . GRAPH :g { :a :salary 100 } '
                              'GRAPH :h { :b :salary 200 }'),
    ("DROP ALL", (0, 2, 1), ':x :salary 10 . GRAPH :g { :a :salary 100 } GRAPH :h { :b :salary 200 }'),
    ("MOVE :g TO DEFAULT", (1, 2, 0), ':x :salary 10 . :a :name "A" . GRAPH :g { :a :salary 100 } '
                                      'GRAPH :h { :b :salary 200 }'),
    ("MOVE :g TO :h", (1, 1, 0), ':x :p 1 . :x :salary 10 . GRAPH :g { :a :salary 100 } '
                                 'GRAPH :h { :b :salary 200 . :a :name "A" }'),
    ("COPY :g TO :h", (1, 0, 0), ':x :p 1 . :x :salary 10 . GRAPH :g { :a :name "A" . :a :salary 100 } '
                                 'GRAPH :h { :b :salary 200 . :a :name "A" }'),
    ("COPY DEFAULT TO :g", (1, 1, 0), ':x :p 1 . :x :salary 10 . GRAPH :g { :a :salary 100 . :x :p 1 } '
                                      'GRAPH :h { :b :salary 200 }'),
], ids=lambda case: case if isinstance(case, str) and case[0].isupper() else "")
def test_drop_under_a_policy_keeps_the_quads_it_hides_and_their_graph(
        make_store, request_text, counts, after):
    """DROP, and the DROP inside MOVE and COPY, removes what the principal may read, as CLEAR
    does: a graph left holding hidden quads keeps them and its name, and counts as neither
    deleted nor dropped."""
    store, expected = make_store(), make_store()
    store.update(PREFIX + f"INSERT DATA {{ {HIDDEN_SALARIES} }} ; CREATE GRAPH :e")
    dropped_e = request_text in ("DROP GRAPH :e", "DROP NAMED", "DROP ALL")
    expected.update(PREFIX + f"INSERT DATA {{ {after} }}" + ("" if dropped_e else " ; CREATE GRAPH :e"))
    inserted, deleted, graphs_dropped = counts
    assert store.update(PREFIX + request_text, policy=Policy().deny_predicate(EX + "salary")) == {
        "inserted": inserted, "deleted": deleted, "graphsCreated": 0, "graphsDropped": graphs_dropped}
    assert dump(store) == dump(expected)


# Under fail-closed :secret is refused: :g0 holds a refused quad beside a readable one, :g1 and
# the default graph readable ones only.
REFUSED_IN_G0 = ':d :p "x" . GRAPH :g0 { :a :p "v" . :a :secret "s" } GRAPH :g1 { :b :p "w" }'
DENIED = "access denied by policy"


@pytest.mark.parametrize("request_text, message", [
    # The refused quad at the destination: the DROP that COPY and MOVE run on it first, silent
    # so that a destination that does not exist is no error, meets it.
    ("COPY :g1 TO :g0", DENIED),
    ("COPY SILENT :g1 TO :g0", DENIED),
    ("COPY DEFAULT TO :g0", DENIED),
    ("MOVE :g1 TO :g0", DENIED),
    ("MOVE SILENT DEFAULT TO :g0", DENIED),
    ("DROP SILENT GRAPH :g0", DENIED),
    ("CLEAR SILENT GRAPH :g0", DENIED),
    # The refused quad at the source: reading it for the copy meets it.
    ("COPY :g0 TO :g1", "query evaluation failed: " + DENIED),
    ("MOVE SILENT :g0 TO :new", "query evaluation failed: " + DENIED),
    ("ADD :g0 TO :g1", "query evaluation failed: " + DENIED),
    ("ADD SILENT :g0 TO DEFAULT", "query evaluation failed: " + DENIED),
])
def test_fail_closed_graph_operations_meeting_a_refused_quad_change_nothing(
        store, request_text, message):
    store.update(PREFIX + f"INSERT DATA {{ {REFUSED_IN_G0} }}")
    before = dump(store)
    policy = Policy().deny_predicate(EX + "secret").fail_closed()
    with pytest.raises(quarndb.QuarnError) as raised:
        store.update(PREFIX + "INSERT DATA { :n :p 1 } ; " + request_text, policy=policy)
    assert type(raised.value) is quarndb.QuarnError and str(raised.value) == message
    assert dump(store) == before


@pytest.mark.parametrize("data, request_text, counts, after", [
    # ADD drops nothing, so a refused quad at its destination stays and is no error.
    (REFUSED_IN_G0, "ADD :g1 TO :g0", (1, 0, 0), REFUSED_IN_G0 + ' GRAPH :g0 { :b :p "w" }'),
    # DROP NAMED leaves the default graph alone, and does not read it either.
    (':d :secret "s" . GRAPH :g1 { :b :p "w" }', "DROP NAMED", (0, 1, 1), ':d :secret "s"'),
])
def test_fail_closed_graph_operations_read_only_what_they_change(
        make_store, data, request_text, counts, after):
    store, expected = make_store(), make_store()
    store.update(PREFIX + f"INSERT DATA {{ {data} }}")
    expected.update(PREFIX + f"INSERT DATA {{ {after} }}")
    policy = Policy().deny_predicate(EX + "secret").fail_closed()
    inserted, deleted, dropped = counts
    assert store.update(PREFIX + request_text, policy=policy) == {
        "inserted": inserted, "deleted": deleted, "graphsCreated": 0, "graphsDropped": dropped}
    assert dump(store) == dump(expected)


def test_unreadable_quads_are_neither_matched_nor_deleted(filled):
    policy = Policy().deny_predicate(EX + "secret", except_role="admin")
    assert filled.update(PREFIX + "DELETE WHERE { ?s :secret ?o }", policy=policy)["deleted"] == 0
    with pytest.raises(quarndb.PolicyError):
        filled.update(PREFIX + "DELETE DATA { :a :secret 2 }", policy=policy)
    admin = Principal(EX + "people/admin", roles=["admin"])
    assert filled.update(PREFIX + "DELETE DATA { :a :secret 2 }", policy=policy,
                         principal=admin)["deleted"] == 1


def test_base_iri_resolves_relative_iris(store):
    store.update("INSERT DATA { <a> <b> <c> }", base_iri=EX)
    assert dump(store)[0] == [f"<{EX}a> <{EX}b> <{EX}c> "]
    with pytest.raises(quarndb.QuarnError, match="^io error: `not absolute` is not a valid base IRI: "):
        store.update("INSERT DATA { <a> <b> <c> }", base_iri="not absolute")


def test_load_reads_standard_file_iris(store, tmp_path):
    data = tmp_path / "data.ttl"
    data.write_text("<s> <p> <o> .")
    counts = store.update(f"LOAD <{data.as_uri()}> INTO GRAPH <{EX}g>")
    assert counts["inserted"] == 1
    assert dump(store)[0] == [f"<{data.as_uri()[:-8]}s> <{data.as_uri()[:-8]}p> "
                              f"<{data.as_uri()[:-8]}o> <{EX}g>"]


@pytest.mark.parametrize("source, base, loads", [
    ("<file://{path}>", None, True),
    ("<file:{path}>", None, True),
    ("<file://localhost{path}>", None, True),
    ("<data.ttl>", "file://{dir}/", True),
    ("<{path}>", "file:///", True),
    ("<data.ttl>", None, False),      # a relative IRI without a base
    ("<{path}>", None, False),
    ("{path}", None, False),          # a bare path
    ('"{path}"', None, False),
])
def test_the_forms_a_load_source_takes(store, tmp_path, source, base, loads):
    (tmp_path / "data.ttl").write_text("<s> <p> <o> .")
    names = {"path": str(tmp_path / "data.ttl"), "dir": str(tmp_path)}
    request = "LOAD " + source.format(**names)
    base_iri = base.format(**names) if base else None
    if loads:
        assert store.update(request, base_iri=base_iri)["inserted"] == 1
    else:
        with pytest.raises(quarndb.SyntaxError):
            store.update(request, base_iri=base_iri)


@pytest.mark.parametrize("kwargs, message", [
    ({"update": 42}, "^argument 'update' must be str, not int$"),
    ({"update": "", "policy": Principal()}, "^argument 'policy' must be Policy or None, not Principal$"),
    ({"update": "", "principal": Policy()}, "^argument 'principal' must be Principal or None, not Policy$"),
    ({"update": "", "base_iri": b"x"}, "^argument 'base_iri' must be str or None, not bytes$"),
])
def test_argument_errors_come_before_the_store(kwargs, message):
    store = Store()
    store.close()
    with pytest.raises(TypeError, match=message):
        store.update(**kwargs)
    with pytest.raises(quarndb.QuarnError, match="^this Store has been closed$"):
        store.update("")


def test_persistent_store_commits_whole_requests_only(tmp_path):
    path = str(tmp_path / "db")
    with Store(path) as store:
        store.update(PREFIX + "INSERT DATA { :a :p 1 . GRAPH :g { :b :p 2 } }")
        before = dump(store)
        with pytest.raises(quarndb.QuarnError, match="already exists"):
            store.update(PREFIX + "INSERT DATA { :n :p 1 } ; DROP GRAPH :g ; CREATE GRAPH :x ; "
                         "CREATE GRAPH :x")
        assert dump(store) == before
    with Store(path) as store:
        assert dump(store) == before
        # MOVE empties the default graph first, then moves :g there and drops it.
        assert store.update(PREFIX + "MOVE :g TO DEFAULT") == {
            "inserted": 1, "deleted": 2, "graphsCreated": 0, "graphsDropped": 1}
    with Store(path) as store:
        assert dump(store) == (
            [f"<{EX}b> <{EX}p> \"2\"^^<http://www.w3.org/2001/XMLSchema#integer> "], [], 1)
