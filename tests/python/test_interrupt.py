"""SIGINT during a running request (a query, an update, a load or a validation by either SHACL
engine): the request stops soon with KeyboardInterrupt, releases the store's lock, changes
nothing (a load keeps what it stored before, as a failed load does), and the store stays
usable; a write waiting on another thread then proceeds."""
import functools
import math
import os
import random
import signal
import threading
import time

import pytest
import quarndb

from conftest import EX, UNDER_SANITIZER, contents

# Far more than any request below may take once interrupted: the bound only catches a request
# that ignores the signal, whatever the machine's load.
LATENCY_BOUND = 2.0

# Each request below would run for hours if nothing stopped it.
CROSS = "?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l"
LONG_QUERY = f"SELECT (COUNT(*) AS ?n) WHERE {{ {CROSS} }}"
LONG_UPDATE = f"DELETE {{ ?a ?b ?c }} INSERT {{ ?a <{EX}seen> ?j }} WHERE {{ {CROSS} }}"
# One request per road a request can take: the general evaluator, the top-k collector and the
# bind join (which gives up on so many rows and hands over to the general evaluator).
LONG_REQUESTS = {
    "aggregate": lambda store: store.query(LONG_QUERY),
    "ordered": lambda store: store.query(f"SELECT ?a ?d WHERE {{ {CROSS} }} ORDER BY ?l LIMIT 3"),
    "plain": lambda store: store.query(f"SELECT * WHERE {{ {CROSS} FILTER(?c + ?f + ?i + ?l = -1) }}"),
    "update": lambda store: store.update(LONG_UPDATE),
}


def fill(store, n=300):
    store.update("INSERT DATA { " + " ".join(f"<{EX}s{i}> <{EX}p> {i} ." for i in range(n)) + " }")
    return store


def snapshot(store):
    rows = store.query("SELECT ?s ?p ?o WHERE { ?s ?p ?o }")
    return len(store), sorted(tuple(row.term(v) for v in ("s", "p", "o")) for row in rows)


class EndedBeforeTheSignal(AssertionError):
    def __init__(self, seconds):
        super().__init__(f"the request ended before the signal, after {seconds:.2f} s")
        self.seconds = seconds


def interrupt(call, after=0.3):
    """Runs call() on this (the main) thread, sends SIGINT to the process after `after`
    seconds, and returns the seconds from the signal to the KeyboardInterrupt. Raises
    EndedBeforeTheSignal, with the seconds the call took, if it returned first."""
    sent = []
    finished = []

    def send():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(after, send)
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
            finished.append(time.monotonic() - started)
            timer.join()
    finally:
        timer.cancel()
    caught = time.monotonic()
    # The timer's thread may still be ending after its kill: tests that count the threads left
    # behind must not find it.
    timer.join()
    if finished:
        raise EndedBeforeTheSignal(finished[0])
    return caught - sent[0]


def interrupt_partway(prepare, share, duration, attempts=10):
    """Interrupts a request `share` of the way through, by `duration`, the seconds an
    uninterrupted one took. prepare() makes what one attempt needs and returns the call and
    what the caller checks afterwards; returns that and the latency. On a machine whose load
    changes, a request may run faster than the one timed and end before its signal: it was an
    uninterrupted run too, and the next attempt is timed by the fastest run so far, its signal
    a little earlier still, so that it lands within the request."""
    for attempt in range(attempts):
        call, checked = prepare()
        try:
            return checked, interrupt(call, after=duration * share * 0.95**attempt)
        except EndedBeforeTheSignal as ended:
            if attempt == attempts - 1:
                raise
            duration = min(duration, ended.seconds)


@pytest.fixture(scope="module")
def big_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("load") / "big.nt"
    with open(path, "w") as out:
        for i in range(0, 1_500_000, 1000):
            out.write("".join(f"<{EX}s{j}> <{EX}p> \"{j}\" .\n" for j in range(i, i + 1000)))
    return path


@pytest.mark.latency
@pytest.mark.parametrize("request_kind", LONG_REQUESTS)
def test_an_interrupted_request_stops_soon_and_changes_nothing(store, request_kind):
    fill(store)
    before = snapshot(store)
    latency = interrupt(lambda: LONG_REQUESTS[request_kind](store))
    assert latency < LATENCY_BOUND
    assert snapshot(store) == before
    assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}p> 1 }}")["inserted"] == 1
    assert store.query(f"ASK {{ <{EX}x> <{EX}p> 1 }}") is True


@pytest.mark.latency
def test_an_interrupted_load_keeps_what_it_stored_and_the_store_stays_usable(store, big_file):
    latency = interrupt(lambda: store.load(str(big_file)), after=0.2)
    assert latency < LATENCY_BOUND
    stored = len(store)
    assert stored < 1_500_000
    assert stored % 8192 == 0  # whole batches, as a load that fails keeps them
    # What was stored is whole quads, readable as usual.
    assert store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}p> ?o }}")[0]["n"] == stored
    assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}q> 1 }}")["inserted"] == 1


def start_waiting_writer(store):
    """A thread that adds one triple once the request started just after it holds the store;
    what its add returned is appended to the list."""
    added = []

    def writer():
        time.sleep(0.1)  # the request holds the store by then
        added.append(store.add(EX + "w", EX + "p", "written"))

    thread = threading.Thread(target=writer)
    thread.start()
    return thread, added


@pytest.mark.latency
@pytest.mark.parametrize("request_kind", ["aggregate", "update"])
def test_a_write_waiting_on_another_thread_proceeds_after_the_interrupt(store, request_kind):
    fill(store)
    thread, added = start_waiting_writer(store)
    interrupt(lambda: LONG_REQUESTS[request_kind](store))
    thread.join(timeout=10)
    assert not thread.is_alive()
    assert added == [True]
    assert store.query(f'ASK {{ <{EX}w> <{EX}p> "written" }}') is True


SHAPES_PREFIXES = "@prefix sh: <http://www.w3.org/ns/shacl#> .\n@prefix ex: <http://example.org/> .\n"
# A chain ex:n0 ex:next ex:n1 ... of CHAIN_LENGTH links, every node of which must reach the last
# one over ex:next+: each focus node's path runs to the end of the chain, so a validation follows
# about CHAIN_LENGTH^2 / 2 links (minutes for either engine).
CHAIN_LENGTH = 50_000
REACHES_THE_END = (f"ex:S a sh:NodeShape ; sh:targetSubjectsOf ex:next ; sh:property "
                   f"[ sh:path [ sh:oneOrMorePath ex:next ] ; sh:hasValue ex:n{CHAIN_LENGTH} ] .")
# A quick one: the first node has a next node.
HAS_A_NEXT = "ex:T a sh:NodeShape ; sh:targetNode ex:n0 ; sh:property [ sh:path ex:next ; sh:minCount 1 ] ."


@pytest.fixture(scope="module")
def chain_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("validate")
    data = folder / "chain.nt"
    data.write_text("".join(f"<{EX}n{i}> <{EX}next> <{EX}n{i + 1}> .\n" for i in range(CHAIN_LENGTH)))
    shapes = {}
    for name, text in {"long": REACHES_THE_END, "quick": HAS_A_NEXT}.items():
        shapes[name] = folder / f"{name}.ttl"
        shapes[name].write_text(SHAPES_PREFIXES + text)
    return data, shapes


@pytest.mark.latency
@pytest.mark.parametrize("engine", ["native", "adapted"])
def test_an_interrupted_validation_stops_soon_changes_nothing_and_lets_a_writer_in(
        store, chain_files, engine):
    data, shapes = chain_files
    store.load(str(data))
    count, rows = snapshot(store)
    graphs = store.named_graphs()
    thread, added = start_waiting_writer(store)
    latency = interrupt(lambda: store.validate(str(shapes["long"]), engine=engine))
    thread.join(timeout=10)
    assert latency < LATENCY_BOUND
    assert not thread.is_alive()
    assert added == [True]
    # Only the writer's triple is new: no shapes and no transient graph are left behind.
    written = (f"<{EX}w>", f"<{EX}p>", '"written"')
    assert snapshot(store) == (count + 1, sorted(rows + [written]))
    assert store.named_graphs() == graphs
    # The store and the engine work as before.
    assert store.validate(str(shapes["quick"]), engine=engine) == {
        "conforms": True, "violations": 0, "engine": engine}
    assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}p> 1 }}")["inserted"] == 1


# Items typed, valued and linked, and shapes over them, so that every phase of a validation
# (the shapes' load, the adapted engine's copy of the store: reading, interning, sorting; the
# checks; the results) takes a part of its length.
ITEMS = 20_000
XSD_INTEGER = "http://www.w3.org/2001/XMLSchema#integer"
ITEM_SHAPES = SHAPES_PREFIXES + (
    "ex:I a sh:NodeShape ; sh:targetClass ex:Item ;\n"
    f"  sh:property [ sh:path ex:value ; sh:maxInclusive 5 ; sh:datatype <{XSD_INTEGER}> ] ;\n"
    "  sh:property [ sh:path ex:label ; sh:pattern \"^item[0-9]*7$\" ; sh:maxCount 1 ] ;\n"
    "  sh:property [ sh:path ( ex:next ex:next ) ; sh:class ex:Item ; sh:node ex:Valued ] .\n"
    "ex:Valued sh:property [ sh:path ex:value ; sh:minCount 1 ] .\n"
    "ex:L a sh:NodeShape ; sh:targetSubjectsOf ex:label ; sh:property [ sh:path ex:label ; "
    "sh:minLength 6 ] .\n")
# Moments of a validation, as parts of its length, at which a signal is sent.
MOMENTS = (0.05, 0.25, 0.45, 0.65, 0.85)


@pytest.fixture(scope="module")
def item_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("items")
    data = folder / "items.nt"
    with open(data, "w") as out:
        for k in range(ITEMS):
            item = f"<{EX}i{k}>"
            out.write(f"{item} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Item> .\n"
                      f"{item} <{EX}value> \"{k % 9}\"^^<{XSD_INTEGER}> .\n{item} <{EX}label> \"item{k}\" .\n"
                      f"{item} <{EX}next> <{EX}i{(k * 7 + 3) % (ITEMS + 50)}> .\n")
    shapes = folder / "shapes.ttl"
    shapes.write_text(ITEM_SHAPES)
    return data, shapes


# The kernel's flag of a task that has begun to exit (PF_EXITING, in the flags of its stat).
EXITING = 0x4


def our_threads_since(before):
    """The threads started since `before` that still run, but RocksDB's process-wide pools, which
    start threads whenever the loaded store's flushes and compactions are scheduled. A thread
    that was joined may still be listed for a moment: the join returns once the kernel has
    begun its exit (and flagged it exiting), which removes it from the list only later."""
    ours = set()
    for task in threads_started_since(before):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                if comm.read().startswith("rocksdb:"):
                    continue
            with open(f"/proc/self/task/{task}/stat") as stat:
                fields = stat.read()
        except (FileNotFoundError, ProcessLookupError):
            continue  # ended meanwhile (a read of an ending thread's entry gives ESRCH)
        # The fields after the name (which may hold spaces and parentheses): the state, four
        # ids, the terminal's group, then the flags.
        if int(fields[fields.rindex(")") + 2:].split()[6]) & EXITING:
            continue
        ours.add(task)
    return ours


@pytest.mark.serial
@pytest.mark.parametrize("cpus", ["one", "every"])
@pytest.mark.parametrize("engine", ["native", "adapted"])
def test_a_signal_at_any_moment_of_a_validation_stops_it_and_leaves_nothing(
        store, item_files, engine, cpus):
    """SIGINT at moments spread over a validation, on one CPU and on every CPU: each that lands
    while the validation runs raises KeyboardInterrupt, no thread of the validation is left, and
    the next validation answers as the first one did. A signal that comes after a validation
    ended (a machine quicker than when the length was taken) is let pass."""
    data, shapes = item_files
    store.load(str(data))
    allowed = os.sched_getaffinity(0)
    validating = False

    def on_sigint(signum, frame):
        if validating:
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGINT, on_sigint)
    try:
        if cpus == "one":
            os.sched_setaffinity(0, {min(allowed)})
        reference = store.validate(str(shapes), engine=engine)
        assert reference["violations"] > 0
        start = time.monotonic()
        assert store.validate(str(shapes), engine=engine) == reference
        length = time.monotonic() - start
        before = {int(task) for task in os.listdir("/proc/self/task")}
        landed = 0
        for moment in MOMENTS:
            timer = threading.Timer(moment * length, os.kill, (os.getpid(), signal.SIGINT))
            validating = True
            timer.start()
            try:
                answer = store.validate(str(shapes), engine=engine)
            except KeyboardInterrupt:
                landed += 1
            else:
                assert answer == reference
            finally:
                validating = False
                timer.join()
            deadline = time.monotonic() + 60
            while our_threads_since(before) and time.monotonic() < deadline:
                time.sleep(0.05)
            assert our_threads_since(before) == set()
            assert store.validate(str(shapes), engine=engine) == reference
        assert landed >= 1
    finally:
        os.sched_setaffinity(0, allowed)
        signal.signal(signal.SIGINT, previous)


# Inside one long step (one regular-expression match, one geometry operation, a read waiting
# for input, a phase of a bulk load) the signal must land within this bound too. It holds on a
# loaded machine (the flag is read every few milliseconds of work, but a loaded machine may not
# run the request for a good part of a second); the steps below that show a signal landing
# inside them take several times as long. The latencies themselves are measured by the
# benchmarks (bench/query/regex_threads.py for regular expressions).
STEP_BOUND = 1.0
# A text on which one match of SLOW_PATTERN takes RE2 seconds: over random letters the
# pattern's automaton has too many states to build, so RE2 simulates it letter by letter.
SLOW_TEXT_LENGTH = 16_000_000
SLOW_PATTERN = "[ab]*a[ab]{14}c"
# Each byte to a or b by its lowest bit.
AB_TABLE = bytes(b"ab"[byte & 1] for byte in range(256))


def fill_slow_texts(store):
    text = random.Random(1).randbytes(SLOW_TEXT_LENGTH).translate(AB_TABLE).decode()
    store.add(f"{EX}s0", f"{EX}text", text)
    return store


def slow_regex_query(store):
    return store.query(f'SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}text> ?o '
                       f'FILTER(REGEX(?o, "{SLOW_PATTERN}")) }}')


def slow_replace_query(store):
    return store.query(f'SELECT (COUNT(?r) AS ?n) WHERE {{ ?s <{EX}text> ?o '
                       f'BIND(REPLACE(?o, "{SLOW_PATTERN}", "x") AS ?r) }}')


def slow_replace_update(store):
    return store.update(f'DELETE {{ ?s <{EX}text> ?o }} INSERT {{ ?s <{EX}text> ?r }} WHERE '
                        f'{{ ?s <{EX}text> ?o BIND(REPLACE(?o, "{SLOW_PATTERN}", "x") AS ?r) }}')


def slow_pattern_validation(store, folder, engine):
    shapes = folder / "pattern.ttl"
    shapes.write_text(SHAPES_PREFIXES + f'ex:P a sh:NodeShape ; sh:targetSubjectsOf ex:text ; '
                      f'sh:property [ sh:path ex:text ; sh:pattern "{SLOW_PATTERN}" ] .')
    return store.validate(str(shapes), engine=engine)


SLOW_REQUESTS = {
    "REGEX": slow_regex_query,
    "REPLACE": slow_replace_query,
    "REPLACE in an update": slow_replace_update,
}


@pytest.mark.latency
@pytest.mark.parametrize("request_kind", [*SLOW_REQUESTS, "sh:pattern native", "sh:pattern adapted"])
def test_a_signal_lands_inside_a_long_regular_expression_match(store, tmp_path, request_kind):
    fill_slow_texts(store)
    before = contents(store)
    texts = snapshot(store)
    if request_kind in SLOW_REQUESTS:
        call = lambda: SLOW_REQUESTS[request_kind](store)
    else:
        call = lambda: slow_pattern_validation(store, tmp_path, request_kind.split()[1])
    latency = interrupt(call, after=0.5)
    assert latency < STEP_BOUND
    # The quads and graphs are as before (a validation's shapes may leave terms behind).
    assert contents(store)[:2] == before[:2]
    assert snapshot(store) == texts
    assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}p> 1 }}")["inserted"] == 1


# Patterns with an unbounded repetition inside them, which no window of the text can bound, on
# texts where RE2's automaton gives up past each x and one RE2 match takes seconds: the match
# runs the pattern's own program, which reads the flag as it goes.
INNER_TEXT_LENGTH = 2_000_000
INNER_VALUES = 40
# case: (pattern, the letter that starts a hard stretch, REPLACE's rewrite)
INNER_PATTERNS = {
    "a class repeated": ("x[ab]*a[ab]{300}c", "x", "z"),
    "alternatives repeated": ("x(ab|ba|a|b)+a[ab]{300}c", "x", "$1"),
    "case-insensitive Unicode class repeated": ("(?i)x[\\\\p{Ll}é]+a[ab]{300}c", "x", "z"),
    "the dot repeated": ("(?s)y.*a[ab]{300}c", "y", "z"),
    "captures across the repetition": ("(x)[ab]*a[ab]{300}(c)", "x", "$2$1"),
}


@functools.cache
def inner_text(marker):
    """Made once per marker: a good second of Python for each."""
    letters = random.Random(2)
    return "".join(marker if i % 1000 == 0 else letters.choice("ab") for i in range(INNER_TEXT_LENGTH))


def fill_inner_texts(store, marker):
    text = inner_text(marker)
    for i in range(INNER_VALUES):
        store.add(f"{EX}s{i}", f"{EX}text", text + str(i))
    return store


def inner_query(kind, pattern, rewrite):
    if kind == "REGEX":
        return f'SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}text> ?o FILTER(REGEX(?o, "{pattern}")) }}'
    return (f'SELECT (COUNT(?r) AS ?n) WHERE {{ ?s <{EX}text> ?o '
            f'BIND(REPLACE(?o, "{pattern}", "{rewrite}") AS ?r) }}')


def process_cpu_seconds():
    times = os.times()
    return times.user + times.system


@pytest.mark.latency
@pytest.mark.parametrize("request_kind", ["REGEX", "REPLACE"])
@pytest.mark.parametrize("case", ["windowed", *INNER_PATTERNS])
def test_an_interrupted_match_stops_matching(store, request_kind, case):
    """No work goes on for an interrupted request: after three interrupts, the threads started
    since end and the process uses next to no CPU."""
    if case == "windowed":
        fill_slow_texts(store)
        call = lambda: SLOW_REQUESTS[request_kind](store)
    else:
        pattern, marker, rewrite = INNER_PATTERNS[case]
        fill_inner_texts(store, marker)
        call = lambda: store.query(inner_query(request_kind, pattern, rewrite))
    # A first interrupted request starts what stays for later requests (the signal ticker).
    interrupt(call, after=0.3)
    before = {int(task) for task in os.listdir("/proc/self/task")}
    for _ in range(3):
        latency = interrupt(call, after=0.3)
        assert latency < STEP_BOUND
    wait_for_threads_to_end(before)
    # A match left running would keep a core busy (a loaded machine gives it less, never
    # nothing).
    cpu = process_cpu_seconds()
    time.sleep(1.0)
    assert process_cpu_seconds() - cpu < 0.1


def wait_for_threads_to_end(before, seconds=60):
    """Asserts that the threads started since `before` (the process's task ids) end within a
    time that holds on a loaded machine."""
    deadline = time.monotonic() + seconds
    while threads_started_since(before) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert threads_started_since(before) == set()


# A pattern that RE2 compiles in a good part of a second (and our own program of it as long):
# its preparation is part of the request, which a signal stops as it stops a match.
HUGE_PATTERN = "(a|b)" * 200_000
HUGE_PATTERN_TEXTS = {
    "one letter": lambda: "a",
    "100 kB": lambda: "".join(random.Random(3).choices("abc", k=100_000)),
}


def threads_started_since(before):
    return {int(task) for task in os.listdir("/proc/self/task")} - before


@pytest.mark.latency
@pytest.mark.parametrize("text_kind", HUGE_PATTERN_TEXTS)
@pytest.mark.parametrize("call", [f'REGEX(?o, "{HUGE_PATTERN}")', f'REPLACE(?o, "{HUGE_PATTERN}", "x")'],
                         ids=["REGEX", "REPLACE"])
def test_a_signal_lands_while_a_huge_pattern_is_prepared(store, text_kind, call):
    store.add(f"{EX}s", f"{EX}text", HUGE_PATTERN_TEXTS[text_kind]())
    query = f"SELECT (COUNT(?r) AS ?n) WHERE {{ ?s <{EX}text> ?o BIND({call} AS ?r) }}"
    before = contents(store)
    store.query("ASK {}")  # starts what stays for later requests (the signal ticker)
    tasks = {int(task) for task in os.listdir("/proc/self/task")}
    latency = interrupt(lambda: store.query(query), after=0.03)
    assert latency < LATENCY_BOUND
    assert contents(store) == before
    # A compile left to finish on a helper thread ends by itself.
    wait_for_threads_to_end(tasks)
    # The store answers the same query in full once no signal comes.
    assert store.query(query)[0]["n"] == 1
    assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}p> 1 }}")["inserted"] == 1


# Long texts and patterns of every kind the main thread's matching treats apart (windows past
# the longest match, windows ending at a character no match holds, the rest of a text by RE2
# or by the pattern's own program), with the XPath flags and REPLACE's groups: a query on the
# main thread, whose matches run in pieces that read the cancel flag, answers as the same query
# on another thread, where RE2 runs over each text whole.
THREAD_TEXT_LENGTH = 1_000_000


def thread_texts():
    letters = random.Random(4)
    words = ["alpha", "beta", "word", "quad", "été", "Zeta", "λόγος", "42", "a_b"]
    prose, length = [], 0
    while length < THREAD_TEXT_LENGTH:
        prose.append(letters.choice(words) + ("\n" if letters.random() < 0.1 else " "))
        length += len(prose[-1])
    return {
        "lines": "".join(letters.choice("abcdefghijklmnopqrstuvwxy") if i % 81 else "\n"
                         for i in range(1, THREAD_TEXT_LENGTH + 1)),
        "ab": "".join("x" if i % 1000 == 0 else letters.choice("ab") for i in range(THREAD_TEXT_LENGTH)),
        "prose": "".join(prose),
    }


# (text, call), the call's pattern and replacement as SPARQL strings.
THREAD_CASES = [
    ("lines", 'REGEX(?o, "q.*z")'),
    ("lines", 'REGEX(?o, "^[a-y]{80}z$", "m")'),
    ("lines", 'REGEX(?o, "(?i)(\\\\p{L}+\\\\s){3}Z")'),
    ("lines", 'REGEX(?o, "a b c", "x")'),
    ("lines", 'REGEX(?o, "a.*", "q")'),
    ("lines", 'REPLACE(?o, "(a)[^\\\\n]*(b)", "$2$1")'),
    ("lines", 'REPLACE(?o, "^(.)(.*)$", "$2$1", "m")'),
    ("lines", 'REPLACE(?o, "(?s)([a-y]\\\\n[a-y])+", "-")'),
    ("lines", 'REPLACE(?o, "X.{0,30}(Y)", "$1", "i")'),
    ("lines", 'REPLACE(?o, "(k.*?q)", "[$1]", "s")'),
    ("lines", 'REPLACE(?o, "(a|b)*a(a|b){8}|.{1,3}[^c ]*b(ab*[ab]){0,2}", "x", "s")'),
    ("lines", 'REPLACE(?o, "(a|b)*a(a|b){8}|.{1,3}[^c ]*(b)(ab*[ab]){0,2}", "$4$3$1", "s")'),
    ("ab", 'REGEX(?o, "x[ab]*a[ab]{14}c")'),
    ("ab", 'REGEX(?o, "x(a|b)*(ab){300}c")'),
    ("ab", 'REGEX(?o, "x[ab]{998}x$")'),
    ("ab", 'REPLACE(?o, "(x)[ab]*a[ab]{14}(c)", "$2$1")'),
    ("ab", 'REPLACE(?o, "a+(b+)", "$1")'),
    ("ab", 'REPLACE(?o, "x[ab]{300}", "y")'),
    # counted repetitions of a class up to the engine's largest count
    ("ab", 'REGEX(?o, "[ab]{999}x")'),
    ("ab", 'REPLACE(?o, "(?:[ab]){999}x", "y")'),
    ("prose", 'REGEX(?o, "(\\\\w+\\\\s){20}zzz")'),
    ("prose", 'REGEX(?o, "^zeta.*alpha$", "mi")'),
    ("prose", 'REPLACE(?o, "(\\\\w+) (\\\\w+)", "$2 $1")'),
    ("prose", 'REPLACE(?o, "(?s)(\\\\w+\\\\s+){4}", "|")'),
    ("prose", 'REPLACE(?o, "(été|λόγος)", "[$1]", "i")'),
    ("prose", 'REPLACE(?o, "\\\\p{Lu}\\\\p{Ll}*", "C")'),
]


@pytest.fixture(scope="module")
def thread_store(make_shared_store):
    store = make_shared_store()
    for name, text in thread_texts().items():
        store.add(f"{EX}{name}", f"{EX}text", text)
    return store


def answer_of(store, name, call):
    rows = store.query(f"SELECT (STRLEN(STR(?r)) AS ?n) (MD5(STR(?r)) AS ?h) "
                       f"WHERE {{ <{EX}{name}> <{EX}text> ?o BIND({call} AS ?r) }}")
    return rows[0].term("n"), rows[0].term("h")


def on_another_thread(call):
    out = []
    thread = threading.Thread(target=lambda: out.append(call()))
    thread.start()
    thread.join()
    return out[0]


@pytest.mark.parametrize("text_name, call", THREAD_CASES, ids=[f"{n} {c}" for n, c in THREAD_CASES])
def test_the_main_thread_answers_as_another_thread(thread_store, text_name, call):
    main = answer_of(thread_store, text_name, call)
    assert main[0] is not None
    assert main == on_another_thread(lambda: answer_of(thread_store, text_name, call))


# Counted repetitions of a class near and past what RE2's automaton keeps in memory, over texts
# of a and b alone (where each state up to the count has one more thread) and with a c now and
# then: the main thread's windows restart RE2's automaton, and once they run slowly the pattern's
# own program answers, finding where a match ends and then its groups. Texts of 40 kB cross
# that (the windows are a few kB); the answers are another thread's, where RE2 runs once over
# each text.
COUNTED_TEXT_LENGTH = 40_000
COUNTED_CASES = [
    ("abab", 'REGEX(?o, "[ab]{1000}c")'),
    ("abab", 'REGEX(?o, "(?:[ab]){1000}c")'),
    ("abab", 'REGEX(?o, "[ab]{1000}c", "i")'),
    ("abab", 'REGEX(?o, "[ab]{1000}c", "s")'),
    ("abab", 'REGEX(?o, "[ab]{900}c")'),
    ("abab", 'REGEX(?o, "[ab]{1000}$")'),
    ("abab", 'REGEX(?o, "[ab]{1000}[ab]{300}c")'),
    ("abab", 'REPLACE(?o, "[ab]{1000}[ab]{200}c", "y")'),
    ("abab", 'REPLACE(?o, "b[ab]{999}$", "y")'),
    ("abcab", 'REGEX(?o, "b[ab]{1000}c")'),
    ("abcab", 'REPLACE(?o, "(a)[ab]{1000}[ab]{300}(c)", "$2$1")'),
    ("abcab", 'REPLACE(?o, "([ab]{1000}[ab]{200})c", "<$1>")'),
    ("abcab", 'REPLACE(?o, "(?:[ab]){999}(b)(c)?", "$2$1")'),
]


@pytest.fixture(scope="module")
def counted_store(make_shared_store):
    store = make_shared_store()
    store.add(f"{EX}abab", f"{EX}text", "ab" * (COUNTED_TEXT_LENGTH // 2))
    store.add(f"{EX}abcab", f"{EX}text", "".join("c" if i % 5000 == 4999 else "ab"[i % 2]
                                                   for i in range(COUNTED_TEXT_LENGTH)))
    return store


@pytest.mark.parametrize("text_name, call", COUNTED_CASES, ids=[f"{n} {c}" for n, c in COUNTED_CASES])
def test_a_large_counted_repetition_answers_on_the_main_thread_as_on_another(counted_store, text_name,
                                                                             call):
    main = answer_of(counted_store, text_name, call)
    assert main[0] is not None
    assert main == on_another_thread(lambda: answer_of(counted_store, text_name, call))


GEOF = ("PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
        "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
        "PREFIX uom: <http://www.opengis.net/def/uom/OGC/1.0/> ")
ZIGZAG_VERTICES = 50_000
# Geometries of a million vertices, each row's a literal of its own (so that no row reuses
# what an earlier one read): reading, moving and writing one takes a good part of a second.
MILLION = 1_000_000
ROWS = "VALUES ?k { " + " ".join(str(k) for k in range(1, 21)) + " }"
WKT_LINE = f'STRDT(CONCAT("LINESTRING(", STR(?k), " 0,", ?wkt, ")"), geo:wktLiteral)'
GEOJSON_LINE = ('STRDT(CONCAT("{\\"type\\":\\"LineString\\",\\"coordinates\\":[[", STR(?k), ",0],", '
                '?json, "]}"), geo:geoJSONLiteral)')
TRANSFORM = "<urn:quarn:function#transform>"
LONG_GEOMETRY_STEPS = {
    # The zigzag line buffered by 20 km in a projected system: almost all of many seconds
    # inside the one GEOS call.
    "GEOS buffer": f"SELECT (geof:buffer(?g, 20000, uom:metre) AS ?b) WHERE {{ ?s <{EX}geometry> ?g }}",
    "reading WKT, writing GeoJSON": f"SELECT (geof:asGeoJSON({WKT_LINE}) AS ?r) WHERE {{ ?s <{EX}wkt> ?wkt {ROWS} }}",
    "reading and writing GeoJSON": f"SELECT (geof:asGeoJSON({GEOJSON_LINE}) AS ?r) WHERE {{ ?s <{EX}json> ?json {ROWS} }}",
    "reading WKT, moving to another system, writing WKT": (
        f"SELECT ({TRANSFORM}({WKT_LINE}, <http://www.opengis.net/def/crs/EPSG/0/3857>) AS ?r) "
        f"WHERE {{ ?s <{EX}wkt> ?wkt {ROWS} }}"),
}


@pytest.fixture(scope="module")
def long_geometry_data():
    zigzag = ",".join(f"{k * 10} {(k % 2) * 1000}" for k in range(ZIGZAG_VERTICES))
    wkt = ",".join(f"{k % 360 - 180} {k % 89}" for k in range(MILLION))
    json = ",".join(f"[{k % 360 - 180},{k % 89}]" for k in range(MILLION))
    return (f'INSERT DATA {{ <{EX}area> <{EX}geometry> "<http://www.opengis.net/def/crs/EPSG/0/3857> '
            f'LINESTRING({zigzag})"^^<http://www.opengis.net/ont/geosparql#wktLiteral> . '
            f'<{EX}line> <{EX}wkt> "{wkt}" . <{EX}line> <{EX}json> "{json}" }}')


@pytest.mark.latency
@pytest.mark.parametrize("step", LONG_GEOMETRY_STEPS)
def test_a_signal_lands_inside_one_long_geometry_step(store, long_geometry_data, step):
    if UNDER_SANITIZER and step == "reading and writing GeoJSON":
        # Up to 0.1 s passes between two reads of the flag in the JSON text's parse and
        # writing; the sanitizer's slowdown stretches that past the bound.
        pytest.skip("the sanitizer's slowdown stretches the JSON parse between two flag reads")
    store.update(long_geometry_data)
    before = contents(store)
    latency = interrupt(lambda: store.query(GEOF + LONG_GEOMETRY_STEPS[step]), after=1.0)
    # The sanitizer's slowdown stretches the time between two reads of the flag too (0.26 s
    # once writing GeoJSON on a loaded machine); a signal that the step ignored would still
    # take the step's many seconds.
    assert latency < (4 * STEP_BOUND if UNDER_SANITIZER else STEP_BOUND)
    assert contents(store) == before


@pytest.mark.latency
def test_a_signal_lands_while_a_load_waits_for_input(store, tmp_path):
    fifo = tmp_path / "waiting.nt"
    os.mkfifo(fifo)
    stop_writing = threading.Event()

    def writer():
        # A few quads, then the writing end stays open: the load waits for more.
        with open(fifo, "w") as out:
            out.write(f"<{EX}a> <{EX}p> <{EX}b> .\n")
            out.flush()
            stop_writing.wait(30)

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        before = contents(store)
        latency = interrupt(lambda: store.load(str(fifo)), after=0.3)
        assert latency < STEP_BOUND
        # Fewer quads than a batch were read: nothing was stored.
        assert contents(store) == before
    finally:
        stop_writing.set()
        thread.join(timeout=10)
    assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}p> 1 }}")["inserted"] == 1


# Points of an uninterrupted bulk load's duration at which the signal is sent: at its start,
# while the file is read (and sorted runs are spilled), while the runs are merged, and at the
# end, while the last dictionary epoch is built and the files are ingested; and whether the
# store holds, unflushed, the deletions of quads the load brings back (which the ingestion would
# have to flush first, and whose log the start of the load syncs while the load goes on).
BULK_POINTS = {"starting, after unsynced deletions": (0.02, True), "reading": (0.2, False),
               "merging": (0.75, False), "finishing": (0.95, False),
               "finishing, over unflushed deletions": (0.95, True)}
CHURNED = 100_000  # the first quads of big_file, loaded and deleted before the bulk load


@pytest.fixture(scope="module")
def churn_file(big_file):
    path = big_file.parent / "churn.nt"
    with open(big_file) as lines, open(path, "w") as out:
        out.writelines(line for _, line in zip(range(CHURNED), lines))
    return path


def shortest_bulk_load(make_store, big_file):
    """The shorter of two uninterrupted bulk loads of big_file: the first of a process also pays
    for reading the file into the page cache, and a signal timed by it alone came after the end
    of a later load."""
    durations = []
    for _ in range(2):
        timed = make_store()
        started = time.monotonic()
        timed.load(str(big_file), bulk=True)
        durations.append(time.monotonic() - started)
        timed.close()
    return min(durations)


@pytest.fixture(scope="module")
def bulk_load_durations():
    """The length of an uninterrupted bulk load by kind of store, timed once for every phase (a
    load quicker than that, which ends before its signal, is tried again by interrupt_partway,
    timed by its own length)."""
    return {}


# A bulk load's phases keep several threads busy (sorting, merging, ingesting), and an undo of
# many removals is long work of its own: their bounds need the machine to themselves.
@pytest.mark.serial
@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's slowdown stretches the bulk phases' latency")
@pytest.mark.parametrize("point", BULK_POINTS)
def test_a_signal_lands_in_every_phase_of_a_bulk_load(make_store, big_file, churn_file,
                                                      bulk_load_durations, point):
    share, churned = BULK_POINTS[point]
    if make_store.kind == "memory" and share > 0.2:
        pytest.skip("a bulk load into memory is a plain load: it has no merge or finish phase")
    if make_store.kind not in bulk_load_durations:
        bulk_load_durations[make_store.kind] = shortest_bulk_load(make_store, big_file)
    duration = bulk_load_durations[make_store.kind]

    def prepare():
        store = make_store()
        store.add(EX + "before", EX + "p", 1)
        if churned:
            store.load(str(churn_file))
            store.update(f"DELETE {{ ?s <{EX}p> ?o }} WHERE {{ ?s <{EX}p> ?o FILTER(?s != <{EX}before>) }}")
        return lambda: store.load(str(big_file), bulk=True), store

    store, latency = interrupt_partway(prepare, share, duration)
    assert latency < STEP_BOUND
    stored = len(store) - 1
    if store.is_persistent:
        # None or all of the load, as after a crash.
        assert stored in (0, 1_500_000)
    else:
        # A bulk load into memory is a plain one: whole batches, or all once the last is in.
        assert stored % 8192 == 0 or stored == 1_500_000
    counted = f"SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}p> ?o }}"
    assert store.query(counted)[0]["n"] == stored + 1
    if store.is_persistent:
        path = make_store.directory / f"db{make_store.opened.index(store)}"
        store.close()
        store = quarndb.Store(str(path))
        make_store.opened.append(store)
        assert len(store) == stored + 1
        assert store.query(counted)[0]["n"] == stored + 1
    assert store.update(f"INSERT DATA {{ <{EX}x> <{EX}q> 1 }}")["inserted"] == 1


# Updates that remove many quads, each stopped a fifth of the way through (by the duration of
# an uninterrupted run): the removals made by then are undone before the request returns, and
# on the persistent store the signal lands before the batch is written. The quads are in the
# default graph for CLEAR DEFAULT and in one named graph for DROP GRAPH.
LARGE_REMOVALS = {
    "CLEAR DEFAULT": ("", "CLEAR DEFAULT"),
    "DROP GRAPH": (f" <{EX}g>", f"DROP GRAPH <{EX}g>"),
}
LARGE_REMOVAL_QUADS = 200_000


@pytest.fixture(scope="module")
def removal_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("removals")
    files = {}
    for kind, (graph, _) in LARGE_REMOVALS.items():
        files[kind] = folder / f"{len(files)}.nq"
        with open(files[kind], "w") as out:
            for i in range(0, LARGE_REMOVAL_QUADS, 1000):
                out.write("".join(f"<{EX}s{j}> <{EX}p{j % 7}> \"{j}\"{graph} .\n"
                                  for j in range(i, i + 1000)))
    return files


# Alone, as the bulk load's phases above.
@pytest.mark.serial
@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's slowdown stretches the undo's latency")
@pytest.mark.parametrize("kind", LARGE_REMOVALS)
def test_a_signal_lands_inside_an_update_removing_many_quads(make_store, removal_files, kind):
    update = LARGE_REMOVALS[kind][1]
    timed = make_store()
    timed.load(str(removal_files[kind]))
    started = time.monotonic()
    timed.update(update)
    duration = time.monotonic() - started

    def prepare():
        store = make_store()
        store.load(str(removal_files[kind]))
        return lambda: store.update(update), (store, contents(store))

    (store, before), latency = interrupt_partway(prepare, 0.2, duration)
    assert latency < STEP_BOUND
    assert contents(store) == before
    assert store.update(update)["deleted"] == LARGE_REMOVAL_QUADS
    assert len(store) == 0
