"""The interpreter's exit while daemon threads are inside store requests: CPython ends those
threads with a forced unwind when they ask for the interpreter lock back, which must pass
through the extension's frames; the process exits with status 0 and the store holds what it
held."""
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

def query_on():
    running.wait()
    while True:
        store.query("SELECT ?s ?o WHERE {{ ?s ?p ?o FILTER(?o > 5) }} ORDER BY ?o")
        len(store)

for _ in range(8):
    threading.Thread(target=query_on, daemon=True).start()
running.wait()
time.sleep(float(sys.argv[2]))
"""


@pytest.mark.parametrize("kind", KINDS)
def test_the_interpreter_exits_cleanly_with_daemon_threads_inside_requests(tmp_path, kind):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    if UNDER_SANITIZER:
        # The interpreter abandons its daemon threads at exit with whatever they hold, its own
        # objects too (a pure Python thread in a sorted() call leaves the same kind of report),
        # and the leak check's suspension of threads that are ending fails now and then: the
        # exit is checked here for crashes and undefined behaviour, not for leaks.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    path = str(tmp_path / "db") if kind == "rocks" else ""
    for run in range(EXITS):
        # Exits at moments spread over the requests' phases.
        done = subprocess.run([sys.executable, "-c", SCRIPT, path, str(0.01 * run)], env=env,
                              capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stderr) == (0, ""), f"exit {run}"
    if path:
        with quarndb.Store(path) as store:
            assert len(store) == 3000
            assert store.query(f"ASK {{ <{EX}s2999> <{EX}p> 2999 }}") is True
