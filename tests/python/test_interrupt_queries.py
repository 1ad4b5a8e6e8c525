"""SIGINT while a query materialises what it has read (a DISTINCT's set, a sort, strings that
BIND or an aggregate builds, groups, DESCRIBE and CONSTRUCT triples, the Python result list):
the signal lands, the query raises KeyboardInterrupt, no thread it started is left, the store
is unchanged, and the same query then answers as before. Each is stopped half-way and near its
end, where it sorts, groups, builds the list or drops what it holds."""
import os
import time

import pytest

from conftest import EX, UNDER_SANITIZER, contents, kept_unchanged
from test_interrupt import STEP_BOUND, interrupt_partway, our_threads_since

# Latency bounds, and a SIGINT the test sends its own process.
pytestmark = pytest.mark.latency

SUBJECTS = 4_000
PREFIX = f"PREFIX ex: <{EX}> "

QUERIES = {
    "DISTINCT over a union and a two-step join": "SELECT (COUNT(*) AS ?n) WHERE { SELECT DISTINCT ?s ?o "
    "WHERE { { ?s ?p ?o } UNION { ?o ?p ?s } UNION { ?s ex:link ?x . ?x ?q ?o } } }",
    "ORDER BY with a large OFFSET": "SELECT ?s ?o WHERE { ?s ?p ?o } ORDER BY ?o ?s OFFSET 10000 LIMIT 5",
    "ORDER BY of every row": "SELECT ?s ?o WHERE { ?s ?p ?o } ORDER BY DESC(STR(?o)) ?s",
    "ORDER BY a computed key with a large OFFSET": "SELECT ?s ?o WHERE { ?s ?p ?o } "
    "ORDER BY STR(?o) OFFSET 10000 LIMIT 5",
    "ORDER BY with a large OFFSET over an OPTIONAL": "SELECT ?s ?o ?n WHERE { ?s ?p ?o "
    "OPTIONAL { ?o ex:name ?n } } ORDER BY DESC(?n) ?o ?s OFFSET 10000 LIMIT 5",
    "BIND building strings": "SELECT (COUNT(?c) AS ?n) WHERE { ?s ?p ?o "
    "BIND(CONCAT(UCASE(STR(?o)), SUBSTR(STR(?s), 8)) AS ?c) }",
    "GROUP BY with string aggregates": "SELECT ?s (MAX(STR(?o)) AS ?m) (GROUP_CONCAT(STR(?o)) AS ?all) "
    "WHERE { ?s ?p ?o } GROUP BY ?s ORDER BY ?m LIMIT 5",
    "GROUP_CONCAT with a separator over a computed key": "SELECT ?k (COUNT(*) AS ?c) "
    "(GROUP_CONCAT(DISTINCT STR(?s); SEPARATOR=\" | \") AS ?all) WHERE { ?s ?p ?o BIND(STR(?o) AS ?k) } "
    "GROUP BY ?k ORDER BY DESC(?c) ?k LIMIT 5",
    "DESCRIBE of many resources": "DESCRIBE ?s WHERE { ?s ex:value ?v }",
    "CONSTRUCT of the store": "CONSTRUCT { ?o ?p ?s } WHERE { ?s ?p ?o }",
    "the result list of the store": "SELECT ?s ?p ?o WHERE { ?s ?p ?o }",
}
# Half-way, and near the end.
SHARES = (0.5, 0.9)


@pytest.fixture(scope="module")
def linked_file(tmp_path_factory):
    """Five triples per subject: a name, two links to other subjects, a group and a value."""
    path = tmp_path_factory.mktemp("linked") / "linked.nt"
    with open(path, "w") as out:
        for i in range(SUBJECTS):
            s = f"<{EX}s{i}>"
            out.write(f"{s} <{EX}name> \"name {i}\" .\n{s} <{EX}link> <{EX}s{(i * 7 + 1) % SUBJECTS}> .\n"
                      f"{s} <{EX}link> <{EX}s{(i * 13 + 5) % SUBJECTS}> .\n{s} <{EX}group> <{EX}g{i % 97}> .\n"
                      f"{s} <{EX}value> \"{i}\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n")
    return path


@pytest.fixture(scope="module")
def linked_store(make_shared_store, linked_file):
    store = make_shared_store()
    store.load(str(linked_file))
    with kept_unchanged(store):
        yield store


def answer(store, query):
    """The answer in a form to compare: CONSTRUCT and DESCRIBE triples as they come back, SELECT
    rows as their bindings' N-Triples forms, in order."""
    rows = store.query(PREFIX + query)
    return [row if isinstance(row, str) else tuple(row.term(v) for v in row.variables) for row in rows]


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's slowdown stretches the latencies")
@pytest.mark.parametrize("kind", QUERIES)
def test_a_signal_lands_while_a_query_materialises_and_leaves_nothing(linked_store, kind):
    query = QUERIES[kind]
    reference = answer(linked_store, query)
    started = time.monotonic()
    assert answer(linked_store, query) == reference
    duration = time.monotonic() - started
    before_contents = contents(linked_store)
    for share in SHARES:
        before = {int(task) for task in os.listdir("/proc/self/task")}
        _, latency = interrupt_partway(lambda: (lambda: answer(linked_store, query), None), share, duration)
        assert latency < STEP_BOUND, share
        deadline = time.monotonic() + 60
        while our_threads_since(before) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert our_threads_since(before) == set()
        assert contents(linked_store) == before_contents
        assert answer(linked_store, query) == reference
