"""SIGINT late in an update or a load over many quads, where most of its changes are made: the
request stops with KeyboardInterrupt, an update keeps none of its changes (a memory store undoes
them; a persistent one may have begun writing them, and then keeps them all), a plain load keeps
whole batches, no thread of the request is left, and the same request run again answers as on a
store that was never interrupted."""
import os
import time

import pytest

from conftest import EX, UNDER_SANITIZER
from test_interrupt import STEP_BOUND, interrupt_partway, our_threads_since

# Latency bounds, and a SIGINT the test sends its own process.
pytestmark = pytest.mark.latency

QUADS = 30_000
BATCH = 8192

# Each update over QUADS quads, on the data it starts from: "plain" in the default graph, "named"
# in the graph g1.
UPDATES = {
    "INSERT copy": ("plain", f"INSERT {{ GRAPH <{EX}g2> {{ ?s ?p ?o }} }} WHERE {{ ?s ?p ?o }}"),
    "DELETE/INSERT": ("plain", f"DELETE {{ ?s ?p ?o }} INSERT {{ ?o <{EX}back> ?s }} WHERE {{ ?s ?p ?o }}"),
    "DELETE WHERE": ("plain", "DELETE WHERE { ?s ?p ?o }"),
    "LOAD": ("plain", "LOAD <{load}>"),  # the file named in the test
    "MOVE": ("named", f"MOVE <{EX}g1> TO <{EX}g2>"),
    "ADD": ("named", f"ADD <{EX}g1> TO <{EX}g2>"),
    "COPY": ("named", f"COPY <{EX}g1> TO <{EX}g2>"),
}


def write_quads(path, first, graph=""):
    with open(path, "w") as out:
        for i in range(first, first + QUADS, 1000):
            out.write("".join(f'<{EX}s{j // 4}> <{EX}p{j % 5}> "{j}"{graph} .\n'
                              for j in range(i, i + 1000)))
    return path


@pytest.fixture(scope="module")
def data_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("late")
    return {"plain": write_quads(folder / "plain.nt", 0),
            "named": write_quads(folder / "named.nq", 0, f" <{EX}g1>"),
            "load": write_quads(folder / "more.nt", QUADS)}


# Patterns each read through another index order: by predicate, by subject, by object.
ORDER_PATTERNS = (f"?s <{EX}p3> ?o", f"<{EX}s7> ?p ?o", '?s ?p "7"', '?s ?p "g17"', '?s ?p "more7"')


def state(store):
    """The quads counted by graph and predicate, and the matches of ORDER_PATTERNS in every
    graph and in all named graphs: a change kept in part shows in a count, and so does a key
    left behind in (or missing from) one index order."""
    rows = store.query("SELECT ?g ?p (COUNT(*) AS ?n) WHERE { { ?s ?p ?o } UNION "
                       "{ GRAPH ?g { ?s ?p ?o } } } GROUP BY ?g ?p")
    counts = sorted((str(row.term("g")), row.term("p"), row.term("n")) for row in rows)
    graphs = sorted(store.named_graphs())
    by_order = [store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ {where} }}")[0]["n"]
                for pattern in ORDER_PATTERNS
                for where in (pattern, f"GRAPH ?g {{ {pattern} }}",
                              *(f"GRAPH {graph} {{ {pattern} }}" for graph in graphs))]
    return len(store), graphs, counts, by_order


def threads_now():
    return {int(task) for task in os.listdir("/proc/self/task")}


def no_thread_left(before):
    deadline = time.monotonic() + 60
    while our_threads_since(before) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert our_threads_since(before) == set()


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's slowdown stretches the undo's latency")
@pytest.mark.parametrize("kind", UPDATES)
def test_an_update_stopped_late_keeps_nothing_and_answers_as_before(make_store, data_files, kind):
    data, text = UPDATES[kind]
    update = text.replace("{load}", f"file://{data_files['load']}")

    def loaded():
        store = make_store()
        store.load(str(data_files[data]))
        return store

    timed = loaded()
    started = time.monotonic()
    reference = timed.update(update)
    duration = time.monotonic() - started
    after = state(timed)

    def prepare():
        store = loaded()
        return lambda: store.update(update), (store, state(store))

    before_threads = threads_now()
    (store, before), latency = interrupt_partway(prepare, 0.85, duration)
    stopped = state(store)
    # All or nothing: the whole update is kept by a persistent store that had begun writing its
    # changes (the interrupt is raised once they are written), or when the signal landed as the
    # update returned.
    assert stopped in (before, after)
    no_thread_left(before_threads)
    if stopped == before:
        assert latency < STEP_BOUND
        assert store.update(update) == reference
    assert state(store) == after


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's slowdown stretches the load's latency")
def test_a_load_stopped_late_keeps_whole_batches_and_goes_on(make_store, data_files):
    """A load into a store that holds quads, stopped near its end: whole batches are kept, the
    first read after it sees them in every order, and loading the file again completes it."""
    def loaded():
        store = make_store()
        store.load(str(data_files["plain"]))
        return store

    timed = loaded()
    started = time.monotonic()
    timed.load(str(data_files["load"]))
    duration = time.monotonic() - started
    complete = state(timed)

    def prepare():
        store = loaded()
        return lambda: store.load(str(data_files["load"])), store

    before_threads = threads_now()
    store, latency = interrupt_partway(prepare, 0.9, duration)
    assert latency < STEP_BOUND
    kept = len(store) - QUADS
    assert kept % BATCH == 0 or kept == QUADS
    by_predicate = store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}p3> ?o }}")[0]["n"]
    by_object = store.query(f'SELECT (COUNT(*) AS ?n) WHERE {{ ?s ?p "{QUADS + 3}" }}')[0]["n"]
    assert by_predicate == QUADS // 5 + sum(1 for j in range(QUADS, QUADS + kept) if j % 5 == 3)
    assert by_object == (1 if kept > 3 else 0)
    no_thread_left(before_threads)
    store.load(str(data_files["load"]))
    assert state(store) == complete


# Past the size at which the memory store hands its queued index keys to a background sort
# (2^18 keys): copying LARGE quads into a store holding LARGE fills the queues of the named
# orders exactly at the last insert, and MOVE sorts the added quads into the indexes before
# it removes the old ones.
LARGE = 300_000


@pytest.fixture(scope="module")
def large_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("large")
    paths = {"g1": folder / "g1.nq", "more": folder / "more.nq", "triples": folder / "triples.nt"}
    for name, path in paths.items():
        graph = "" if name == "triples" else f" <{EX}{name}>"
        with open(path, "w") as out:
            for i in range(0, LARGE, 1000):
                out.write("".join(f'<{EX}s{j // 4}> <{EX}p{j % 5}> "{name}{j}"{graph} .\n'
                                  for j in range(i, i + 1000)))
    return paths


# name: (the request on a memory store holding g1, the share of its length at which it is
# interrupted). The load into the holding store is stopped near its end, where the queues are
# sorted into the indexes. An update stopped near its end undoes a whole graph of added quads
# (MOVE, COPY, ADD, LOAD into a new graph) or puts back a graph's removed quads (MOVE, DELETE
# WHERE) at once.
LARGE_WRITES = {
    "MOVE, while the added quads are sorted in": (
        lambda store, files: store.update(f"MOVE <{EX}g1> TO <{EX}g2>"), 0.5),
    "MOVE, while the old quads are removed": (
        lambda store, files: store.update(f"MOVE <{EX}g1> TO <{EX}g2>"), 0.85),
    "MOVE, near its end": (lambda store, files: store.update(f"MOVE <{EX}g1> TO <{EX}g2>"), 0.97),
    "COPY, near its end": (lambda store, files: store.update(f"COPY <{EX}g1> TO <{EX}g2>"), 0.95),
    "ADD, near its end": (lambda store, files: store.update(f"ADD <{EX}g1> TO <{EX}g2>"), 0.95),
    "LOAD into a new graph, near its end": (lambda store, files: store.update(
        f"LOAD <file://{files['triples']}> INTO GRAPH <{EX}g2>"), 0.95),
    "DELETE WHERE of the graph, near its end": (lambda store, files: store.update(
        f"DELETE WHERE {{ GRAPH <{EX}g1> {{ ?s ?p ?o }} }}"), 0.95),
    "load, near its end": (lambda store, files: store.load(str(files["more"])), 0.95),
}


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's slowdown stretches the undo's latency")
@pytest.mark.parametrize("kind", LARGE_WRITES)
def test_a_large_write_stopped_leaves_no_sort_behind(large_files, kind):
    """No thread of a request that handed its queues to the background sort is left once it
    returns, finished or stopped; a stopped update keeps nothing and a stopped load keeps whole
    batches (all of them once it was sorting them in), every index order agreeing; the next
    request answers as on a store never interrupted."""
    import quarndb

    request, share = LARGE_WRITES[kind]

    def loaded():
        store = quarndb.Store()
        store.load(str(large_files["g1"]))
        return store

    timed = loaded()
    before_threads = threads_now()
    started = time.monotonic()
    reference = request(timed, large_files)
    duration = time.monotonic() - started
    assert our_threads_since(before_threads) == set()
    after = state(timed)

    def prepare():
        store = loaded()
        return lambda: request(store, large_files), (store, state(store))

    before_threads = threads_now()
    (store, before), latency = interrupt_partway(prepare, share, duration)
    assert our_threads_since(before_threads) == set()
    assert latency < STEP_BOUND
    stopped = state(store)
    if kind.startswith("load"):
        kept = len(store) - LARGE
        assert kept % BATCH == 0 or kept == LARGE
        # Every order serves the quads kept: by predicate, by object, by graph.
        by_predicate = store.query(
            f"SELECT (COUNT(*) AS ?n) WHERE {{ GRAPH ?g {{ ?s <{EX}p3> ?o }} }}")[0]["n"]
        assert by_predicate == LARGE // 5 + sum(1 for j in range(kept) if j % 5 == 3)
        by_object = store.query(
            f'SELECT (COUNT(*) AS ?n) WHERE {{ GRAPH ?g {{ ?s ?p "more{kept - 1}" }} }}')
        assert by_object[0]["n"] == (1 if kept else 0)
        by_graph = store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ GRAPH <{EX}more> {{ ?s ?p ?o }} }}")
        assert by_graph[0]["n"] == kept
        store.load(str(large_files["more"]))
    else:
        # The update is kept whole only when the signal landed as it returned.
        assert stopped in (before, after)
        if stopped == before:
            assert request(store, large_files) == reference
    assert state(store) == after
    store.close()
    timed.close()
