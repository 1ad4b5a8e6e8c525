"""Requests whose allocations fail, in child processes that preload the allocation-failure library
of bench/limits/alloc_fail: the n-th allocation after an arm point fails, or every one from the
n-th on. Each request answers what it answers without the failure or raises MemoryError, and the
store answers after it; the process never ends, and no failed allocation shows as another error
(a geometry function without a value, a parse error, a failed thread)."""
import json
import os
import subprocess
import sys
import tempfile
import textwrap

import pytest

import quarndb

from conftest import UNDER_SANITIZER

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench", "limits",
                                "alloc_fail"))
import operations  # noqa: E402
import preload  # noqa: E402
import sweep  # noqa: E402

pytestmark = pytest.mark.skipif(UNDER_SANITIZER,
                                reason="the sanitizer's allocator takes the place of the library")

# What every child starts with: runs run(n) with the n-th allocation failed (or every one from
# it) for n spread over the allocations the request makes, and prints one JSON line per n: the
# outcome (what run returned, or the name of the exception) and what check() gives after.
PREAMBLE = textwrap.dedent('''
    import json, sys
    sys.path.insert(0, {harness!r})
    from preload import Arm, NEVER
    import quarndb
    EX = "http://example.org/"
    arm = Arm()

    def sweep(run, check, mode, samples):
        arm.arm("nth", NEVER)
        run()
        counted, _ = arm.disarm()
        step = max(counted // samples, 1)
        for n in range(1, counted + 1, step):
            try:
                arm.arm(mode, n)
                try:
                    outcome = run()
                finally:
                    arm.disarm()
            except Exception as error:
                outcome = type(error).__name__ + ": " + str(error)
            print(json.dumps([n, outcome, check()]), flush=True)
''')


def run_child(body, *args, timeout=240):
    """The child's lines as (n, outcome, check), after it ended well."""
    script = PREAMBLE.format(harness=os.path.dirname(preload.SOURCE)) + textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", script, *args], env=preload.environment(),
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr[-2000:]
    return [json.loads(line) for line in done.stdout.splitlines()]


# Nine points, each tested against a buffer of the polygon: the ones it covers are the answer.
GEOMETRY = textwrap.dedent('''
    WKT = "http://www.opengis.net/ont/geosparql#wktLiteral"
    PREFIXES = ("PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
                "PREFIX uom: <http://www.opengis.net/def/uom/OGC/1.0/> ")
    store = quarndb.Store()
    store.update("INSERT DATA { " + " ".join(
        f'<{EX}g{i}> <{EX}w> "POINT({i} {i % 3})"^^<{WKT}> .' for i in range(9)) + " }")
    RING = ", ".join(f"{x} {y}" for x, y in [(0, 0), (4, 0), (4, 1), (1, 1), (1, 2), (0, 2), (0, 0)])
    BUFFERED = f'geof:buffer("POLYGON(({RING}))"^^<{WKT}>, 0.5, uom:degree)'
    QUERIES = {
        "filter": PREFIXES + f"SELECT ?g WHERE {{ ?g <{EX}w> ?w FILTER(geof:sfIntersects(?w, {BUFFERED})) }}",
        "value": PREFIXES + f"SELECT ?b ?d WHERE {{ BIND({BUFFERED} AS ?b) "
                 f'BIND(geof:distance({BUFFERED}, "POINT(9 9)"^^<{WKT}>, uom:degree) AS ?d) }}',
    }
    text = QUERIES[sys.argv[1]]

    def run():
        return sorted(sorted((k, str(v)) for k, v in row.to_dict().items()) for row in store.query(text))

    print(json.dumps(run()))
    sweep(run, lambda: len(store), "nth", 400)
''')


@pytest.mark.parametrize("query", ["filter", "value"])
def test_a_failed_allocation_inside_geos_raises_memory_error_never_drops_a_value(query):
    """A buffer, a relation and a distance whose GEOS call meets a failed allocation raise
    MemoryError; read as a geometry GEOS refused, the row or the value would silently go."""
    reference, *lines = run_child(GEOMETRY, query)
    assert reference, "the reference query answers"
    outcomes = [outcome for _, outcome, _ in lines]
    assert [o for o in outcomes if o != reference and o != "MemoryError: "] == []
    assert outcomes.count("MemoryError: ") > len(outcomes) // 2


# Loads of each syntax and validations with either engine, with allocations failing, as the user
# nobody with no thread to spare: every step runs on the calling thread, which took its
# thread-local storage at import (a thread started now would have to take it under the failure).
# After each, the store holds what it held before or what the load adds, and answers.
READERS = textwrap.dedent('''
    import os, resource, tempfile
    mode, what = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    rows = [f'<{EX}l{i}> <{EX}m> "value {i}"' for i in range(60)]
    files = {
        "nt": "".join(f"{r} .\\n" for r in rows),
        "nq": "".join(f"{r} <{EX}G> .\\n" for r in rows),
        "ttl": "".join(f"{r} .\\n" for r in rows),
        "trig": f"<{EX}G> {{\\n" + "".join(f"{r} .\\n" for r in rows) + "}\\n",
        "n3": "".join(f"{r} .\\n" for r in rows),
        "rdf": ('<?xml version="1.0"?>\\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
                f'xmlns:ex="{EX}">\\n' + "".join(f'<rdf:Description rdf:about="{EX}l{i}"><ex:m>value {i}</ex:m>'
                                                 "</rdf:Description>\\n" for i in range(60)) + "</rdf:RDF>\\n"),
        "jsonld": json.dumps([{"@id": f"{EX}l{i}", f"{EX}m": [{"@value": f"value {i}"}]} for i in range(60)]),
        "shapes.ttl": (f"@prefix sh: <http://www.w3.org/ns/shacl#> . @prefix ex: <{EX}> .\\n"
                       "ex:S a sh:NodeShape ; sh:targetSubjectsOf ex:m ; sh:property [ sh:path ex:m ; "
                       'sh:maxCount 1 ; sh:pattern "^value [0-9]+$" ] .\\n'),
    }
    for name, text in files.items():
        with open(os.path.join(work, name if "." in name else "data." + name), "w") as out:
            out.write(text)
    os.chmod(work, 0o755)
    for name in os.listdir(work):
        os.chmod(os.path.join(work, name), 0o644)
    os.setgid(65534)
    os.setuid(65534)
    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
    store = quarndb.Store()
    store.add(EX + "seed", EX + "p", "v")

    if what.startswith("validate "):
        engine = what.split()[1]
        run = lambda: store.validate(os.path.join(work, "shapes.ttl"), engine=engine)["conforms"]
    else:
        run = lambda: store.load(os.path.join(work, "data." + what))

    def check():
        """What the store holds and whether it answers; then the seed alone again (in a new
        store where this one refuses)."""
        global store
        try:
            found = [len(store), store.query(f"ASK {{ <{EX}seed> <{EX}p> \\"v\\" }}")]
            store.update("CLEAR ALL")
        except Exception as error:
            found = type(error).__name__ + ": " + str(error)
            store = quarndb.Store()
        store.add(EX + "seed", EX + "p", "v")
        return found

    sweep(run, check, mode, 200)
''')


@pytest.mark.skipif(os.getuid() != 0, reason="limits the threads of the user nobody: needs root")
@pytest.mark.parametrize("mode", ["nth", "from"])
@pytest.mark.parametrize("what", ["nt", "nq", "ttl", "trig", "n3", "rdf", "jsonld",
                                  "validate native", "validate adapted"])
def test_loads_and_validations_with_allocations_failing_raise_memory_error(as_nobody, mode, what):
    """With the n-th allocation failed, or every one from the n-th on (a process at its
    address-space limit), a load or validation answers or raises MemoryError: never a parse
    error ("XML error: out of memory"), "a scoped thread panicked", or the end of the process
    (std::bad_alloc leaving a destructor or another noexcept function). The store then holds the
    seed quad, with the load's quads when it answered (they go whole or not at all in a file this
    small), and answers."""
    lines = run_child(READERS, mode, what)
    assert len(lines) > 20
    expected = True if what.startswith("validate") else 60
    assert [(n, o) for n, o, _ in lines if o not in (expected, "MemoryError: ")] == []
    # A validation leaves nothing behind; a load all of its quads, when it answered. The abort of
    # a validation's scope allocates, from the allocation reserve where every allocation keeps
    # failing: the store takes the shapes out and answers.
    sound = {(True, (1, True)), ("MemoryError: ", (1, True)),
             (60, (61, True)), ("MemoryError: ", (61, True))}
    assert [(n, o, c) for n, o, c in lines if (o, tuple(c)) not in sound] == []


@pytest.fixture(scope="module")
def sweep_work():
    """The files and stores of the sweep's operations, and the environment that preloads the
    library."""
    with tempfile.TemporaryDirectory() as work:
        operations.prepare(work)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        yield work, preload.environment(env)


ROCKS = pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")


@pytest.mark.parametrize("kind, name, children", [
    ("memory", "delete/insert where", 8),  # the undo queues the removed quads again
    ("memory", "move", 8),
    # RE2 builds a pattern's reverse program under pthread_once, whose frames the C runtime
    # unwinds with an unwinder it loaded at the first such exception: the load failed too.
    ("memory", "regex/replace", 60),
    pytest.param("rocks", "group by", 8, marks=ROCKS),  # a scan's cursor given back as it unwinds
    pytest.param("rocks", "distinct", 8, marks=ROCKS),
    pytest.param("rocks", "regex/replace", 8, marks=ROCKS),
    pytest.param("rocks", "copy", 8, marks=ROCKS),  # the aborted scope's counters put back
    pytest.param("rocks", "delete/insert where", 8, marks=ROCKS),
])
def test_every_allocation_failing_from_a_point_on_leaves_the_store_sound(sweep_work, kind, name,
                                                                         children):
    """Every allocation failing from the n-th on, n spread over the operation's: the operation
    answers, or raises MemoryError and the store answers after it and reopens with its quads.
    The undo of a write whose allocations failed left the store unusable; a scan that gave its
    cursor back to the store from its destructor, and an exception through the C runtime's
    frames, ended the process."""
    work, env = sweep_work
    # Each death names the library it faulted in: RocksDB's own unchecked use of malloc faults
    # in RocksDB (or LZ4) under this mode whenever a thread meets it, which the store cannot
    # prevent; a fault anywhere else fails the test.
    found = sweep.spread_outcomes(work, dict(env, ALLOC_FAIL_TRACE="1"), kind, name, "from",
                                  children, 120)
    assert found, "the reference run answers"
    known = sweep.IN_ROCKSDB if kind == "rocks" else ()
    assert {n: o for n, o in found.items() if o not in sweep.GOOD + known} == {}


@ROCKS
def test_a_bulk_load_with_every_allocation_failing_never_leaves_rocksdb_held(sweep_work):
    """A bulk load's ingestion makes hundreds of small allocations inside RocksDB while it holds
    RocksDB's write queue, all served by the allocation reserve once the system refuses them;
    with too few blocks the std::bad_alloc left the queue held (the next close waited for good)
    or a column family's reference held (the close aborted). Besides RocksDB's known class, a
    thread may still meet the C runtime's own end of the process for its thread-local data
    where the system refuses the allocations right after granting their room (the README says
    so); nothing else may end a child."""
    work, env = sweep_work
    found = sweep.spread_outcomes(work, dict(env, ALLOC_FAIL_TRACE="1"), "rocks", "bulk load",
                                  "from", 12, 120)
    assert found, "the reference run answers"
    known = sweep.IN_ROCKSDB + sweep.IN_GLIBC
    assert {n: o for n, o in found.items() if o not in sweep.GOOD + known} == {}


# A thread of the program's own, started while memory is there, whose first call into the module
# comes while every allocation fails: the call raises MemoryError before it runs; the thread's
# blocks of the libraries' thread-local data (the C++ runtime's exception state among them) are
# taken at its next call.
FIRST_CALL = textwrap.dedent('''
    import threading
    store = quarndb.Store()
    store.add(EX + "s", EX + "p", "o")
    outcomes = []

    def first_calls():
        arm.arm("from", 1)
        try:
            try:
                outcomes.append(len(store))
            finally:
                arm.disarm()
        except MemoryError:
            outcomes.append("MemoryError")
        outcomes.append(len(store))

    thread = threading.Thread(target=first_calls)
    thread.start()
    thread.join()
    print(json.dumps(outcomes))
''')


def test_a_threads_first_call_with_every_allocation_failing_raises_memory_error():
    done = subprocess.run(
        [sys.executable, "-c",
         PREAMBLE.format(harness=os.path.dirname(preload.SOURCE)) + FIRST_CALL],
        env=preload.environment(), capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stderr[-2000:]) == (0, "")
    assert json.loads(done.stdout) == ["MemoryError", 1]
