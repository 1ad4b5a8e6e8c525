"""A process made by fork() (os.fork, multiprocessing's fork start method) from a process with
stores open: a persistent store inherited by the child refuses every request there and its
close and the child's exit release nothing the parent holds; a memory store the parent was not
using is the child's own copy; a child opens stores of its own; Ctrl-C works in the child; and
nothing of this crashes or hangs, the parent's stores intact. Each case runs in a Python process
of its own with a time bound, so that a hang fails the test instead of stopping the run."""
import json
import os
import signal
import subprocess
import sys
import textwrap

import pytest

from conftest import EX, KINDS, UNDER_SANITIZER

# A hang's bound, not a speed's: the heaviest case (twenty children that each open a persistent
# store of their own while four threads of the parent query) takes 2.5 s alone, 12 s beside seven
# copies of itself on 8 CPUs, and went past 30 s on a machine loaded well beyond its CPUs.
BOUND = 120

PRELUDE = f"""
import gc, json, os, signal, sys, threading, time
import quarndb
EX = {EX!r}
FORKED = "opened before the process forked"
BUSY = "in use by another thread when the process forked"


def open_store(kind, path):
    return quarndb.Store(path if kind == "rocks" else None)


def fill(store, n=200):
    store.update("INSERT DATA {{ " + " ".join(f"<{{EX}}s{{i}}> <{{EX}}p> {{i}} ." for i in range(n)) + " }}")


def outcome(call):
    try:
        call()
        return "ok"
    except quarndb.QuarnError as error:
        return str(error)


def report(**fields):
    print(json.dumps(fields), flush=True)
"""


def run(tmp_path, body, **values):
    """Runs the prelude and `body` (formatted with `values` and `tmp` for tmp_path) in a Python
    process of its own; returns the JSON objects it printed, one per line."""
    code = PRELUDE + textwrap.dedent(body).format(tmp=str(tmp_path), **values)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=BOUND)
    assert done.returncode == 0, done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


# Every request a child can make on a store, each on a fresh name: the persistent store refuses
# them all with one message; the memory store answers them.
CHILD_REQUESTS = """
shapes = os.path.join({tmp!r}, "shapes.ttl")
with open(shapes, "w") as out:
    out.write("@prefix sh: <http://www.w3.org/ns/shacl#> . <{ex}S> a sh:NodeShape ; "
              "sh:targetNode <{ex}s1> ; sh:property [ sh:path <{ex}p> ; sh:minCount 1 ] .")
data = os.path.join({tmp!r}, "more.nt")
with open(data, "w") as out:
    out.write("<{ex}x> <{ex}p> <{ex}y> .\\n")
REQUESTS = {{
    "query": lambda s: s.query("SELECT (COUNT(*) AS ?n) WHERE {{ ?s ?p ?o }}"),
    "update": lambda s: s.update("INSERT DATA {{ <{ex}c> <{ex}p> 1 }}"),
    "add": lambda s: s.add("{ex}c", "{ex}p", 2),
    "load": lambda s: s.load(data),
    "bulk load": lambda s: s.load(data, bulk=True),
    "validate native": lambda s: s.validate(shapes, engine="native"),
    "validate adapted": lambda s: s.validate(shapes),
    "len": len,
    "named_graphs": lambda s: s.named_graphs(),
    "dictionary_size": lambda s: s.dictionary_size,
    "is_closed": lambda s: s.is_closed,
}}
"""

# How the child ends.
ENDINGS = {
    "close, then exit": "store.close(); store.close(); sys.exit(0)",
    "exit with the store open": "sys.exit(0)",
    "drop the store, then exit": "del store; gc.collect(); sys.exit(0)",
    "os._exit": "os._exit(0)",
    "with block": "with store: pass\nsys.exit(0)",
}


@pytest.mark.parametrize("ending", ENDINGS)
@pytest.mark.parametrize("kind", KINDS)
def test_a_child_refuses_or_owns_what_it_inherited_and_ends_cleanly(tmp_path, kind, ending):
    body = CHILD_REQUESTS + """
store = open_store({kind!r}, os.path.join({tmp!r}, "db"))
fill(store)
store.add("{ex}unflushed", "{ex}p", 1)  # in the write-ahead log only, for the child's close
time.sleep(0.2)  # the block warmer runs
pid = os.fork()
if pid == 0:
    report(**{{name: outcome(lambda: call(store)) for name, call in REQUESTS.items()}})
{ending}
_, status = os.waitpid(pid, 0)
report(status=status, size=len(store), c=store.query("ASK {{ <{ex}c> ?p ?o }}"))
store.add("{ex}after", "{ex}p", 1)
store.close()
if {kind!r} == "rocks":
    with quarndb.Store(os.path.join({tmp!r}, "db")) as again:
        report(reopened=len(again))
"""
    ending_code = textwrap.indent(ENDINGS[ending], "    ")
    lines = run(tmp_path, body, kind=kind, ex=EX, ending=ending_code)
    child, parent = lines[0], lines[1]
    if kind == "rocks":
        refusal = ("this persistent Store was opened before the process forked: a child process "
                   "cannot use its parent's store and must open its own stores")
        assert child == {name: refusal for name in child}
        assert lines[2] == {"reopened": 202}
    else:
        assert set(child.values()) == {"ok"}
    # The child's writes went into its own copy, if anywhere.
    assert parent == {"status": 0, "size": 201, "c": False}


# The sanitizer's allocator is not made safe across fork: a parent's thread that was allocating
# at the fork leaves a lock of it held in the child, whose allocations (and leak check at exit)
# then wait forever.
@pytest.mark.skipif(UNDER_SANITIZER, reason="fork from a threaded process under AddressSanitizer")
@pytest.mark.parametrize("kind", KINDS)
def test_children_forked_while_the_parent_queries_never_hang(tmp_path, kind):
    body = """
store = open_store({kind!r}, os.path.join({tmp!r}, "db"))
fill(store, 2000)
stop = threading.Event()
answers = []

def query_on():
    while not stop.is_set():
        answers.append(len(store.query("SELECT ?s WHERE {{ ?s ?p ?o FILTER(?o > 10) }}")))

threads = [threading.Thread(target=query_on) for _ in range(4)]
for thread in threads:
    thread.start()
seen = set()
for round in range(20):
    pid = os.fork()
    if pid == 0:
        try:
            answer = len(store.query("SELECT ?s WHERE {{ ?s ?p ?o FILTER(?o > 10) }}"))
        except quarndb.QuarnError as error:
            answer = FORKED if FORKED in str(error) else BUSY if BUSY in str(error) else str(error)
        # A store of the child's own works beside the refused one.
        own = quarndb.Store(os.path.join({tmp!r}, f"child{{round}}") if {kind!r} == "rocks" else None)
        own.add("{ex}s", "{ex}p", round)
        own.close()
        report(answer=answer)
        os._exit(0) if round % 2 else sys.exit(0)
    _, status = os.waitpid(pid, 0)
    seen.add(status)
stop.set()
for thread in threads:
    thread.join()
report(statuses=sorted(seen), answers=sorted(set(answers)), size=len(store))
store.close()
"""
    lines = run(tmp_path, body, kind=kind, ex=EX)
    children, parent = lines[:-1], lines[-1]
    assert len(children) == 20
    # A memory store the parent's threads were reading is refused where the copy may be torn.
    allowed = {"opened before the process forked"} if kind == "rocks" else {
        1989, "in use by another thread when the process forked"}
    assert {child["answer"] for child in children} <= allowed
    assert parent == {"statuses": [0], "answers": [1989], "size": 2000}


@pytest.mark.parametrize("kind", KINDS)
def test_multiprocessing_children_with_the_fork_start_method(tmp_path, kind):
    body = """
import multiprocessing

store = open_store({kind!r}, os.path.join({tmp!r}, "db"))
fill(store)

def child(queue):
    queue.put(outcome(lambda: store.query("ASK {{ ?s ?p ?o }}")))

context = multiprocessing.get_context("fork")
outcomes = []
for round in range(5):
    queue = context.Queue()
    process = context.Process(target=child, args=(queue,))
    process.start()
    outcomes.append(queue.get(timeout=20))
    process.join(20)
    outcomes.append(process.exitcode)
report(outcomes=outcomes, size=len(store))
store.close()
"""
    (parent,) = run(tmp_path, body, kind=kind)
    answer = "ok" if kind == "memory" else (
        "this persistent Store was opened before the process forked: a child process cannot "
        "use its parent's store and must open its own stores")
    assert parent == {"outcomes": [answer, 0] * 5, "size": 200}


def test_a_child_opens_stores_of_its_own_but_not_its_parents(tmp_path):
    body = """
parent_path = os.path.join({tmp!r}, "parent")
store = quarndb.Store(parent_path)
fill(store)
pid = os.fork()
if pid == 0:
    try:
        quarndb.Store(parent_path)
    except OSError as error:
        report(parents=str(error))
    own_path = os.path.join({tmp!r}, "own")
    with quarndb.Store(own_path) as own:
        fill(own, 5000)  # more than fits in one write buffer of the log: flushes run
        own.load(os.devnull, format="ntriples", bulk=True)
    with quarndb.Store(own_path) as own:
        report(own=len(own))
    sys.exit(0)
_, status = os.waitpid(pid, 0)
report(status=status, size=len(store))
store.close()
"""
    child_refusal, own, parent = run(tmp_path, body)
    assert child_refusal == {"parents": (
        f"opening the store at {tmp_path}/parent: the store was open in the parent process when "
        "this process forked; a child process cannot open it")}
    assert own == {"own": 5000}
    assert parent == {"status": 0, "size": 200}


@pytest.mark.skipif(UNDER_SANITIZER, reason="fork from a threaded process under AddressSanitizer")
def test_a_memory_store_in_use_at_the_fork_is_refused_in_the_child(tmp_path):
    body = """
store = quarndb.Store()
fill(store, 300)
started = threading.Event()

def long_query():
    started.set()
    return store.query("SELECT (COUNT(*) AS ?n) WHERE {{ ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }}")

thread = threading.Thread(target=long_query)
thread.start()
started.wait()
time.sleep(0.3)
pid = os.fork()
if pid == 0:
    report(child=outcome(lambda: store.query("ASK {{ ?s ?p ?o }}")))
    os._exit(0)
_, status = os.waitpid(pid, 0)
thread.join()
report(status=status, size=len(store))
"""
    child, parent = run(tmp_path, body)
    assert child == {"child": (
        "this in-memory Store was in use by another thread when the process forked: the child's "
        "copy of it may be half written and is refused; make the child's stores after the fork")}
    assert parent == {"status": 0, "size": 300}


# Requests that wait on what only a signal ends: a load reading a FIFO that stays open, and one
# GEOS buffer of a long zigzag line, which runs for many seconds.
LONG_IN_CHILD = {
    "load waiting on a FIFO": """
fifo = os.path.join({tmp!r}, "fifo.nt")
os.mkfifo(fifo)
def writer():
    with open(fifo, "w") as out:
        out.write("<{ex}a> <{ex}p> <{ex}b> .\\n")
        out.flush()
        time.sleep(60)
threading.Thread(target=writer, daemon=True).start()
work = lambda: child_store.load(fifo)
""",
    "GEOS buffer": """
zigzag = ",".join(f"{{k * 10}} {{(k % 2) * 1000}}" for k in range(50_000))
child_store.update('INSERT DATA {{ <{ex}area> <{ex}geometry> "<http://www.opengis.net/def/crs/EPSG/0/3857> '
                   'LINESTRING(' + zigzag + ')"^^<http://www.opengis.net/ont/geosparql#wktLiteral> }}')
work = lambda: child_store.query(
    "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
    "PREFIX uom: <http://www.opengis.net/def/uom/OGC/1.0/> "
    "SELECT (geof:buffer(?g, 20000, uom:metre) AS ?b) WHERE {{ ?s <{ex}geometry> ?g }}")
""",
}


@pytest.mark.latency
@pytest.mark.parametrize("forker", ["main thread", "another thread"])
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("request_kind", LONG_IN_CHILD)
def test_ctrl_c_stops_a_long_request_in_a_child(tmp_path, kind, request_kind, forker):
    body = """
store = open_store({kind!r}, os.path.join({tmp!r}, "db"))
fill(store)
store.query("ASK {{ ?s ?p ?o }}")  # the parent's ticker has run

def fork():
    pid = os.fork()
    if pid:
        return pid
    # The inherited memory store is the child's own; a persistent one the child opens anew.
    # The thread that forked is the child's main thread, where Python runs signal handlers.
    child_store = store if {kind!r} == "memory" else quarndb.Store(os.path.join({tmp!r}, "child"))
{work}
    open(os.path.join({tmp!r}, "ready"), "w").close()
    started = time.monotonic()
    try:
        work()
        report(child="finished")
    except KeyboardInterrupt:
        report(child="interrupted", seconds=time.monotonic() - started)
    child_store.close()
    os._exit(0)

if {forker!r} == "main thread":
    pid = fork()
else:
    forked = []
    forker = threading.Thread(target=lambda: forked.append(fork()))
    forker.start()
    forker.join()
    pid = forked[0]
while not os.path.exists(os.path.join({tmp!r}, "ready")):
    time.sleep(0.01)
time.sleep(0.5)
os.kill(pid, signal.SIGINT)
_, status = os.waitpid(pid, 0)
report(status=status, size=len(store))
store.close()
"""
    work = textwrap.indent(textwrap.dedent(LONG_IN_CHILD[request_kind]), "    ")
    work = work.format(tmp=str(tmp_path), ex=EX)
    child, parent = run(tmp_path, body, kind=kind, work=work, forker=forker)
    assert child["child"] == "interrupted" and child["seconds"] < 5
    assert parent == {"status": 0, "size": 200}
