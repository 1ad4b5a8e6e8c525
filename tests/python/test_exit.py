"""The interpreter's exit while daemon threads are inside store requests: CPython ends those
threads with a forced unwind when they ask for the interpreter lock back, which must pass
through the extension's frames, and the exit runs the process's static destructors while they
still work without the lock; the process exits with status 0 and the store holds what it
held (an update's changes whole or absent)."""
import os
import subprocess
import sys

import pytest

import quarndb

from conftest import EX, KINDS, UNDER_SANITIZER

EXITS = 20

SCRIPT = f"""
import sys, threading, time
import quarndb
EX = {EX!r}
path = sys.argv[1] or None
store = quarndb.Store(path)
if len(store) == 0:
    store.update("INSERT DATA {{ " + " ".join(f"<{{EX}}s{{i}}> <{{EX}}p> {{i}} ." for i in range(3000)) + " }}")
running = threading.Barrier(9)

def query_on(k):
    running.wait()
    while True:
        store.query("SELECT ?s ?o WHERE {{ ?s ?p ?o FILTER(?o > 5) }} ORDER BY ?o")
        len(store)

def update_on(k):
    running.wait()
    n = 0
    while True:
        n += 1
        # Removes and inserts a quad for each of 40 subjects, then one in a named graph.
        store.update(f"DELETE {{{{ ?s <{{EX}}q> ?v }}}} INSERT {{{{ ?s <{{EX}}q> {{k * 10**6 + n}} }}}} "
                     f"WHERE {{{{ ?s <{{EX}}p> ?o FILTER(?o < 40) OPTIONAL {{{{ ?s <{{EX}}q> ?v }}}} }}}}")
        store.update(f"DELETE WHERE {{{{ GRAPH ?g {{{{ ?s <{{EX}}r> ?v }}}} }}}}; INSERT {{{{ GRAPH "
                     f"<{{EX}}g{{n % 2}}> {{{{ ?s <{{EX}}r> {{n}} }}}} }}}} WHERE {{{{ ?s <{{EX}}p> 7 }}}}")

for k in range(8):
    threading.Thread(target={{"query": query_on, "update": update_on}}[sys.argv[3]], args=(k,),
                     daemon=True).start()
running.wait()
time.sleep(float(sys.argv[2]))
"""


def child_env():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    if UNDER_SANITIZER:
        # The interpreter abandons its daemon threads at exit with whatever they hold, its own
        # objects too (a pure Python thread in a sorted() call leaves the same kind of report),
        # and the leak check's suspension of threads that are ending fails now and then: the
        # exit is checked here for crashes and undefined behaviour, not for leaks.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("request_kind", ["query", "update"])
def test_the_interpreter_exits_cleanly_with_daemon_threads_inside_requests(tmp_path, kind,
                                                                           request_kind):
    env = child_env()
    path = str(tmp_path / "db") if kind == "rocks" else ""
    for run in range(EXITS):
        # Exits at moments spread over the requests' phases.
        done = subprocess.run([sys.executable, "-c", SCRIPT, path, str(0.01 * run), request_kind],
                              env=env, capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stderr) == (0, ""), f"exit {run}"
    if path:
        with quarndb.Store(path) as store:
            assert store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}p> ?o }}")[0]["n"] == 3000
            assert store.query(f"ASK {{ <{EX}s2999> <{EX}p> 2999 }}") is True
            # Each update is whole: every subject it touched holds one value of ex:q.
            counts = store.query(f"SELECT ?s (COUNT(?v) AS ?n) WHERE {{ ?s <{EX}q> ?v }} GROUP BY ?s")
            assert {row["n"] for row in counts} <= {1}


# A persistent store whose probes make a large predicate due to be read whole on the store's
# own thread just before the script ends, so that the read is still running at the exit.
SHAPE_READ_SCRIPT = f"""
import sys, threading
import quarndb
EX = {EX!r}
store = quarndb.Store(sys.argv[1])
# A daemon thread holds the store, which the interpreter's end then never frees.
threading.Thread(target=lambda s=store: threading.Event().wait(), daemon=True).start()
for r in range(12):
    values = " ".join(f"<{{EX}}s{{(r * 997 + k * 13) % 300000}}>" for k in range(900))
    store.query(f"SELECT ?o WHERE {{{{ VALUES ?s {{{{ {{values}} }}}} ?s <{{EX}}p> ?o }}}}")
"""


@pytest.fixture(scope="module")
def bulk_store(tmp_path_factory):
    """A store of 300,000 quads of one predicate, bulk-loaded: its warm-up reads for a few
    tenths of a second after each open."""
    work = tmp_path_factory.mktemp("bulk")
    source = work / "p.nt"
    with open(source, "w") as out:
        out.writelines(f'<{EX}s{i}> <{EX}p> "{i}" .\n' for i in range(300_000))
    path = str(work / "db")
    with quarndb.Store(path) as store:
        store.load(str(source), bulk=True)
    return path


@pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")
def test_the_interpreter_exits_cleanly_while_the_store_reads_a_shape_on_its_own_thread(bulk_store):
    path = bulk_store
    env = child_env()
    for run in range(10):
        done = subprocess.run([sys.executable, "-c", SHAPE_READ_SCRIPT, path], env=env,
                              capture_output=True, text=True, timeout=120)
        assert (done.returncode, done.stderr) == (0, ""), f"exit {run}"
    with quarndb.Store(path) as store:
        assert len(store) == 300_000


# A reopened persistent store warms its block cache on threads of its own; daemon threads query
# it, and the script exits with a status of its own while the warm-up still reads.
WARM_UP_SCRIPT = f"""
import sys, threading, time
import quarndb
EX = {EX!r}
store = quarndb.Store(sys.argv[1])
started = threading.Barrier(5)

def query():
    started.wait()
    while True:
        store.query(f"SELECT ?s ?o WHERE {{{{ ?s <{{EX}}p> ?o }}}} LIMIT 20")
        len(store)

for _ in range(4):
    threading.Thread(target=query, daemon=True).start()
started.wait()
time.sleep(float(sys.argv[2]))
sys.exit(int(sys.argv[3]))
"""


@pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")
def test_the_interpreter_exits_with_its_status_while_the_store_warms_its_cache(bulk_store):
    env = child_env()
    for run in range(30):
        # Exits spread over the warm-up, each with a status of its own.
        status = run % 4
        done = subprocess.run([sys.executable, "-c", WARM_UP_SCRIPT, bulk_store,
                               str(0.015 * run), str(status)],
                              env=env, capture_output=True, text=True, timeout=120)
        assert (done.returncode, done.stderr) == (status, ""), f"exit {run}"
    with quarndb.Store(bulk_store) as store:
        assert len(store) == 300_000


# A bulk load stopped in its first moments, right after an update left many deletions unsynced
# in the store's log, whose sync the load began on a thread of its own; the script exits at
# once with a status of its own, its store never freed (a daemon thread holds it), while that
# sync and the load's release may still run.
STOPPED_LOAD_SCRIPT = f"""
import signal, sys, threading
import quarndb
EX = {EX!r}
store = quarndb.Store(sys.argv[1])
threading.Thread(target=lambda s=store: threading.Event().wait(), daemon=True).start()
run = int(sys.argv[2])
store.load(sys.argv[3], graph=EX + "churn")
store.update(f"DELETE WHERE {{{{ GRAPH <{{EX}}churn> {{{{ ?s ?p ?o }}}} }}}}")
store.update(f"INSERT DATA {{{{ <{{EX}}run{{run}}> <{{EX}}p> {{run}} }}}}")

def stop(signum, frame):
    raise KeyboardInterrupt

signal.signal(signal.SIGALRM, stop)
signal.setitimer(signal.ITIMER_REAL, float(sys.argv[4]))
try:
    store.load(sys.argv[3], graph=EX + "loaded", bulk=True)
except KeyboardInterrupt:
    pass
signal.setitimer(signal.ITIMER_REAL, 0)
sys.exit(run % 4)
"""


@pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")
def test_the_interpreter_exits_with_its_status_after_a_bulk_load_stopped_at_its_start(tmp_path):
    source = tmp_path / "churn.nt"
    with open(source, "w") as out:
        out.writelines(f'<{EX}s{i}> <{EX}p> "{i}" .\n' for i in range(20_000))
    path = str(tmp_path / "db")
    env = child_env()
    runs = 8
    for run in range(runs):
        done = subprocess.run([sys.executable, "-c", STOPPED_LOAD_SCRIPT, path, str(run),
                               str(source), str(0.006 * run)],
                              env=env, capture_output=True, text=True, timeout=120)
        assert (done.returncode, done.stderr) == (run % 4, ""), f"exit {run}"
    with quarndb.Store(path) as store:
        # Every acknowledged write, none of the deleted quads, and none or all of the load.
        runs_kept = store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}p> ?o FILTER(isNumeric(?o)) }}")
        assert runs_kept[0]["n"] == runs
        assert store.query(f"ASK {{ GRAPH <{EX}churn> {{ ?s ?p ?o }} }}") is False
        assert len(store) - runs in (0, 20_000)
        assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}q> 1 }}")["inserted"] == 1
