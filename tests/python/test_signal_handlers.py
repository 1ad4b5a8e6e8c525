"""A Python signal handler that uses a store: Python runs it on the main thread inside the
request that thread is running. A handler may query the store whose query it interrupted; a
write, a close, or any call during a write of its own thread raises QuarnError at once instead
of waiting for the request it interrupted (which waits for the handler); a wait for another
thread's request ends at the next signal. Each case runs in a child process with a timeout, so
that a hang fails the test instead of blocking the run; the child then uses, closes and reopens
the store."""
import json
import subprocess
import sys

import pytest

# Far more than a case takes (each signal lands within a fraction of a second): only a hang
# reaches it, whatever the machine's load.
TIMEOUT = 120

BUSY_WRITING = ("this Store is busy with a request of this thread (a signal handler cannot "
                "write to or close the store whose request it interrupted)")
BUSY_READING = ("this Store is busy with a request of this thread (a signal handler cannot read "
                "the store whose update, load or validation it interrupted)")

CHILD = r'''
import json, os, signal, sys, tempfile, threading, time
import quarndb

EX = "http://example.org/"
kind, scenario = sys.argv[1:3]
folder = tempfile.mkdtemp()
path = os.path.join(folder, "db")
store = quarndb.Store() if kind == "memory" else quarndb.Store(path)
store.update("INSERT DATA { " + " ".join(f"<{EX}s{i}> <{EX}p> {i} ." for i in range(300)) + " }")
signal.signal(signal.SIGINT, signal.default_int_handler)

with open(os.path.join(folder, "one.nt"), "w") as out:
    out.write(f'<{EX}loaded> <{EX}p> "1" .\n')
with open(os.path.join(folder, "shapes.ttl"), "w") as out:
    out.write("@prefix sh: <http://www.w3.org/ns/shacl#> . "
              f"<{EX}S> a sh:NodeShape ; sh:targetNode <{EX}s0> .")
# A file nobody writes to: a load or validation reading it waits, holding the store, until
# its writer (opened here, so that opening the reader does not block) is closed.
waiting_file = os.path.join(folder, "waiting.ttl")
os.mkfifo(waiting_file)
waiting_writer = os.open(waiting_file, os.O_RDWR)

CROSS = "?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l"
REQUESTS = {  # each runs until a signal stops it
    "query": lambda: store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ {CROSS} }}"),
    "update": lambda: store.update(f"DELETE {{ ?a ?b ?c }} INSERT {{ ?a <{EX}q> ?j }} WHERE {{ {CROSS} }}"),
    "load": lambda: store.load(waiting_file),
    "validate": lambda: store.validate(waiting_file),
    "validate-native": lambda: store.validate(waiting_file, engine="native"),
}
CALLS = {
    "query": lambda: len(store.query("SELECT * WHERE { ?s ?p ?o }")),
    "len": lambda: len(store),
    "named_graphs": lambda: store.named_graphs(),
    "update": lambda: store.update(f"INSERT DATA {{ <{EX}h> <{EX}p> 1 }}"),
    "add": lambda: store.add(EX + "h", EX + "p", 1),
    "load": lambda: store.load(os.path.join(folder, "one.nt")),
    "validate": lambda: store.validate(os.path.join(folder, "shapes.ttl")),
    "close": lambda: store.close(),
}

class Stop(Exception):
    pass

def outcome_of(call):
    try:
        return ["ok", CALLS[call]()]
    except quarndb.QuarnError as error:
        return ["QuarnError", str(error)]

def on_signal(number, handler):
    signal.signal(number, lambda *_: handler())

def expect_stop(run):
    """Runs run() and returns the seconds until it raised Stop (anything else fails)."""
    started = time.monotonic()
    try:
        run()
    except Stop:
        return time.monotonic() - started
    raise AssertionError("the request ended without the handler's exception")

outcomes = {}
if scenario in REQUESTS:
    # A handler inside the request makes every call (closing last), then stops the request.
    def handler():
        for call in CALLS:
            outcomes[call] = outcome_of(call)
            print("called", call, flush=True, file=sys.stderr)
        raise Stop
    on_signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    expect_stop(REQUESTS[scenario])
elif scenario == "nested":
    # A handler inside a query starts a query of its own; a second handler inside that one
    # reads, tries to write, and stops both.
    depth = []
    def handler():
        depth.append(1)
        if len(depth) == 1:
            signal.setitimer(signal.ITIMER_REAL, 0.1)
            REQUESTS["query"]()
        else:
            outcomes["len"] = outcome_of("len")
            outcomes["update"] = outcome_of("update")
            raise Stop
    on_signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    expect_stop(REQUESTS["query"])
elif scenario == "another-thread":
    # Another thread's load holds the store; every call of this thread waits for it, and a
    # signal ends the wait: the call's own, or the next one when a handler waits.
    def load():
        outcomes["loaded"] = store.load(waiting_file, format="nt")
    threading.Thread(target=load).start()
    def loader_holds_the_store():
        probe = threading.Thread(target=len, args=(store,), daemon=True)
        probe.start()
        probe.join(0.5)
        return probe.is_alive()
    while not loader_holds_the_store():
        pass
    def raise_stop():
        raise Stop
    on_signal(signal.SIGALRM, raise_stop)
    for call in CALLS:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        outcomes[call] = ["waited", expect_stop(CALLS[call]) - 0.2]
    def handler_that_writes():
        on_signal(signal.SIGALRM, raise_stop)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        CALLS["update"]()
    on_signal(signal.SIGALRM, handler_that_writes)
    signal.setitimer(signal.ITIMER_REAL, 0.1)
    outcomes["handler"] = ["waited", expect_stop(lambda: time.sleep(30)) - 0.3]
    os.write(waiting_writer, f'<{EX}streamed> <{EX}p> "1" .\n'.encode())
os.close(waiting_writer)  # the loader, if any, ends with its input
for thread in threading.enumerate():
    if thread is not threading.main_thread():
        thread.join()

# Whatever happened, the store answers, takes a write, closes, and opens again with it all.
if store.is_closed:
    outcomes["after"] = "closed"
else:
    store.update(f"INSERT DATA {{ <{EX}last> <{EX}p> 1 }}")
    count = len(store)
    store.close()
    if kind == "rocks":
        with quarndb.Store(path) as again:
            assert len(again) == count
    outcomes["after"] = count
print(json.dumps(outcomes))
'''

KINDS = ["memory", "rocks"]
# The seconds from a signal to the end of a wait, on a loaded machine.
LATENCY_BOUND = 2.0
READS = ("query", "len", "named_graphs")
WRITES = ("update", "add", "load", "validate", "close")


def run_child(kind, scenario):
    try:
        child = subprocess.run([sys.executable, "-c", CHILD, kind, scenario],
                               capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as hung:
        pytest.fail(f"hung: {hung.stderr}")
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("request_kind", ["query", "update", "load", "validate", "validate-native"])
def test_a_handler_inside_a_request_reads_a_query_and_is_refused_the_rest(kind, request_kind):
    outcomes = run_child(kind, request_kind)
    in_a_query = request_kind == "query"
    for call in READS:
        if in_a_query:
            assert outcomes[call][0] == "ok", call
        else:
            assert outcomes[call] == ["QuarnError", BUSY_READING], call
    for call in WRITES:
        assert outcomes[call] == ["QuarnError", BUSY_WRITING], call
    if in_a_query:
        assert outcomes["query"][1] == 300 and outcomes["len"][1] == 300
    # Nothing the handler tried was written, nor was the stopped request's work kept.
    assert outcomes["after"] == 301


@pytest.mark.parametrize("kind", KINDS)
def test_a_handler_inside_a_handler_reads_and_is_refused_a_write(kind):
    outcomes = run_child(kind, "nested")
    assert outcomes["len"] == ["ok", 300]
    assert outcomes["update"] == ["QuarnError", BUSY_WRITING]
    assert outcomes["after"] == 301


@pytest.mark.latency
@pytest.mark.parametrize("kind", KINDS)
def test_a_wait_for_another_threads_request_ends_at_a_signal(kind):
    outcomes = run_child(kind, "another-thread")
    for call in (*READS, *WRITES, "handler"):
        assert outcomes[call][0] == "waited" and outcomes[call][1] < LATENCY_BOUND, call
    # The other thread's load went on and finished with its input.
    assert outcomes["loaded"] == 1
    assert outcomes["after"] == 302
