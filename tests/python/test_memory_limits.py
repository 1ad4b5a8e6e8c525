"""Requests under an address-space limit, each in a child process of its own: a request that
runs out of memory raises MemoryError and leaves the store usable (it answers, writes,
validates, closes, and its directory opens again in the same process); a validation whose
results number in the tens of millions counts them within a small memory bound. And stores
opened and loaded where the system refuses threads (a limit on the user's processes) or the
address space for them: each step succeeds or raises OSError or MemoryError naming the cause,
never a signal or a PanicException."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

import pytest

import quarndb

from conftest import KINDS, UNDER_SANITIZER

# The child: opens a store of the kind asked for, fills it, limits its own address space to
# what it uses plus HEADROOM, runs one request, lifts the limit and checks the store. It prints
# one line per step.
CHILD = textwrap.dedent('''
    import resource, sys
    import quarndb

    EX = "http://example.org/"
    HEADROOM = {headroom}
    kind, request, work = sys.argv[1], sys.argv[2], sys.argv[3]
    path = work + "/db" if kind == "rocks" else None
    store = quarndb.Store(path)
    {fill}

    def address_space():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * resource.getpagesize()

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + HEADROOM, hard))
    try:
        outcome = {request}
        print("answer", outcome)
    except MemoryError:
        print("MemoryError")
    except Exception as error:
        print(type(error).__name__, error)
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print("len", len(store))
    print("ask", store.query(f"ASK {{{{ <{{EX}}s0> ?p ?o }}}}"))
    print("add", store.add(EX + "after", EX + "p", 1))
    print("update", store.update(f"INSERT DATA {{{{ <{{EX}}after> <{{EX}}p> 2 }}}}")["inserted"])
    print("validate", store.validate(work + "/quick.ttl")["conforms"])
    store.close()
    if path:
        with quarndb.Store(path) as again:
            print("reopened", len(again))
''')

SHAPES_PREFIXES = "@prefix sh: <http://www.w3.org/ns/shacl#> .\n@prefix ex: <http://example.org/> .\n"
QUICK = "ex:Q a sh:NodeShape ; sh:targetNode ex:after ; sh:property [ sh:path ex:p ; sh:minCount 1 ] ."
# Every value of ex:a must be less than every value of ex:b: with K values each, all below the
# other's, that is K*K results.
LESS_THAN = "ex:L a sh:NodeShape ; sh:targetNode ex:s0 ; sh:property [ sh:path ex:a ; sh:lessThan ex:b ] ."
K = 6000
FILL_PAIRS = (f'store.update("INSERT DATA {{ " + " ".join('
              f'f"<{{EX}}s0> <{{EX}}a> {{{K} + i}} . <{{EX}}s0> <{{EX}}b> {{i}} ." for i in range({K})) + " }}")')
# 20,000 quads: their cross product ordered needs 400 million rows held at once.
STORED = 20_000
FILL_MANY = ('store.update("INSERT DATA { " + " ".join(f"<{EX}s{i}> <{EX}p> {i} ." '
             f'for i in range({STORED})) + " }}")')
ORDERED_CROSS = "SELECT ?s ?t WHERE { ?s <http://example.org/p> ?o . ?t <http://example.org/p> ?u } ORDER BY ?o ?u"
# A SHACL-SPARQL constraint of the adapted engine that runs the ordered cross product.
SPARQL_SHAPE = ('ex:X a sh:NodeShape ; sh:targetNode ex:s0 ; sh:sparql [ sh:select """SELECT $this '
                'WHERE { ?s <http://example.org/p> ?o . ?t <http://example.org/p> ?u } ORDER BY ?o ?u""" ] .')

# One quad for the checks after the request to find, and the file that a load runs out of memory
# on: every line a new subject and a literal of its own, far more than the headroom holds.
FILL_ONE = 'store.add(EX + "s0", EX + "p", 0)'
BIG_LINES = 400_000
BIG_LITERAL = 120

CASES = {
    "load": (FILL_ONE, 'store.load(work + "/big.nt")', 160 << 20),
    "bulk load": (FILL_ONE, 'store.load(work + "/big.nt", bulk=True)', 64 << 20),
    # A text too long for the store to keep a copy of within the headroom.
    "add": (FILL_ONE + '; big = "x" * (40 << 20)', 'store.add(EX + "big", EX + "p", big)',
            64 << 20),
    "validate": (FILL_MANY, 'store.validate(work + "/cross.ttl", engine="adapted")', 96 << 20),
    "update": (FILL_MANY,
               f'store.update("INSERT {{ ?s <http://example.org/q> ?t }} WHERE {{ {{ {ORDERED_CROSS} }} }}")',
               96 << 20),
    # 36 million results, counted and not held, in 64 MiB of headroom, by either engine.
    "lessThan native": (FILL_PAIRS, 'store.validate(work + "/less.ttl", engine="native")', 64 << 20),
    "lessThan adapted": (FILL_PAIRS, 'store.validate(work + "/less.ttl", engine="adapted")', 64 << 20),
}


def run_child(tmp_path, kind, case):
    return run_request(tmp_path, kind, case, *CASES[case])


def run_request(tmp_path, kind, case, fill, request, headroom):
    (tmp_path / "quick.ttl").write_text(SHAPES_PREFIXES + QUICK)
    (tmp_path / "less.ttl").write_text(SHAPES_PREFIXES + LESS_THAN)
    (tmp_path / "cross.ttl").write_text(SHAPES_PREFIXES + SPARQL_SHAPE)
    script = CHILD.format(headroom=headroom, fill=fill, request=request)
    done = subprocess.run([sys.executable, "-c", script, kind, case, str(tmp_path)],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def expected_after(lines, kind, stored):
    """The lines after the request's own: the store works as if the request had not run."""
    tail = [f"len {stored}", "ask True", "add True", "update 1", "validate True"]
    if kind == "rocks":
        tail.append(f"reopened {stored + 2}")
    return tail


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("case", ["validate", "update"])
def test_a_memory_error_leaves_the_store_usable(tmp_path, kind, case):
    lines = run_child(tmp_path, kind, case)
    assert lines[0] == "MemoryError"
    assert lines[1:] == expected_after(lines, kind, STORED)


def write_big_file(path):
    with open(path, "w") as out:
        for start in range(0, BIG_LINES, 1000):
            out.write("".join(f'<http://example.org/big{i}> <http://example.org/p> '
                              f'"{str(i) * (BIG_LITERAL // len(str(i)))}" .\n'
                              for i in range(start, start + 1000)))


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("case", ["load", "bulk load", "add"])
def test_a_memory_error_in_a_write_keeps_whole_batches_and_the_store_usable(tmp_path, kind, case):
    """A load keeps every whole batch of 8,192 it stored and none of the unfinished one (a
    bulk load on a persistent store keeps none), an add keeps nothing, and the store then
    answers, writes, closes and opens again."""
    if "load" in case:
        write_big_file(tmp_path / "big.nt")
    lines = run_child(tmp_path, kind, case)
    assert lines[0] == "MemoryError"
    stored = int(lines[1].split()[1])
    loaded = stored - 1
    if case == "add" or (case == "bulk load" and kind == "rocks"):
        assert loaded == 0
    else:
        assert loaded % 8192 == 0 and loaded < BIG_LINES
    assert lines[1:] == expected_after(lines, kind, stored)


# Two million N-Quads lines, each a new subject with a literal of its own, in three named graphs.
NQUADS_LINES = 2_000_000


@pytest.fixture(scope="module")
def big_nquads(tmp_path_factory):
    path = tmp_path_factory.mktemp("nquads") / "big.nq"
    with open(path, "w") as out:
        for start in range(0, NQUADS_LINES, 10_000):
            out.write("".join(f'<http://example.org/n{i}> <http://example.org/p{i % 7}> '
                              f'"literal number {i} with some text" <http://example.org/g{i % 3}> .\n'
                              for i in range(start, start + 10_000)))
    return path


# The memory store at each headroom (in MiB); the persistent one, slower to fill, at two.
ONE_CPU_LOADS = [("memory", 200), ("memory", 300), ("memory", 400), ("memory", 500),
                 ("rocks", 200), ("rocks", 400)]


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.parametrize("kind, headroom", ONE_CPU_LOADS)
def test_a_load_that_runs_out_of_memory_on_one_cpu_keeps_whole_batches_and_the_store_usable(
        tmp_path, big_nquads, kind, headroom):
    """On one CPU the producer thread parses alone while the calling thread stores; wherever
    the memory runs out (a term, an index node, a queue of the memory store's indexes), the
    unfinished batch is taken back and the store answers, writes, closes and opens again."""
    pin = "import os; os.sched_setaffinity(0, {0})"
    lines = run_request(tmp_path, kind, "load", f"{pin}; {FILL_ONE}",
                        f"store.load({str(big_nquads)!r})", headroom << 20)
    assert lines[0] == "MemoryError"
    stored = int(lines[1].split()[1])
    loaded = stored - 1
    assert loaded % 8192 == 0 and loaded < NQUADS_LINES
    assert lines[1:] == expected_after(lines, kind, stored)


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("engine", ["native", "adapted"])
def test_a_validation_with_tens_of_millions_of_results_counts_them_in_bounded_memory(
        tmp_path, kind, engine):
    lines = run_child(tmp_path, kind, f"lessThan {engine}")
    assert lines[0] == "answer " + str({"conforms": False, "violations": K * K, "engine": engine})
    assert lines[1:] == expected_after(lines, kind, 2 * K)


# The child: imports the module, limits its threads (as the user nobody, whose processes the
# limit counts) or its address space, then opens a store, loads a Turtle and an N-Triples file,
# bulk-loads the N-Triples again, queries, adds and closes, printing one line per step: its
# answer, or its error's class and text (after a failed open, nothing more).
LIMITED = textwrap.dedent('''
    import os, resource, sys
    import quarndb
    kind, limit, amount, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    if limit == "threads":
        os.setgid(65534)
        os.setuid(65534)
        resource.setrlimit(resource.RLIMIT_NPROC, (amount, amount))
    else:
        with open("/proc/self/statm") as statm:
            used = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (amount << 20), resource.RLIM_INFINITY))
    EX = "http://example.org/"
    steps = [
        ("open", lambda: quarndb.Store(work + "/db" if kind == "rocks" else None)),
        ("load ttl", lambda: store.load(work + "/one.ttl")),
        ("load nt", lambda: store.load(work + "/lines.nt")),
        ("bulk load", lambda: store.load(work + "/lines.nt", bulk=True)),
        ("query", lambda: len(store.query("SELECT * WHERE { ?s ?p ?o }"))),
        ("add", lambda: store.add(EX + "x", EX + "p", 1)),
        ("close", lambda: store.close()),
    ]
    for name, step in steps:
        try:
            answer = step()
        except BaseException as error:
            print(name, type(error).__name__, error, flush=True)
            if name == "open":
                break
            continue
        if name == "open":
            store, answer = answer, "ok"
        print(name, answer, flush=True)
''')

# A bulk load counts every quad it read on a persistent store; on a memory store, a plain load,
# the new ones.
EXPECTED_STEPS = {kind: ["open ok", "load ttl 1", "load nt 200", f"bulk load {bulk}", "query 201",
                         "add True", "close None"] for kind, bulk in (("memory", 0), ("rocks", 200))}

# Limits on the processes of the user (each thread counts) from one thread to more than the
# stores use, and address space left from too little for anything to plenty.
LIMITS = [("threads", n) for n in (1, 2, 3, 4, 6, 8, 12, 16, 20, 26)] + [
    ("address space", mib) for mib in (100, 250, 300, 400, 600, 800, 1000)]


@pytest.mark.skipif(UNDER_SANITIZER, reason="the limits starve the sanitizer runtime")
@pytest.mark.skipif(os.getuid() != 0, reason="limits the threads of the user nobody: needs root")
@pytest.mark.parametrize("kind", KINDS)
def test_opening_and_loading_with_threads_or_address_space_refused(as_nobody, kind):
    outcomes = []
    for limit, amount in LIMITS:
        # A directory that the user nobody may write.
        work = tempfile.mkdtemp()
        try:
            os.chmod(work, 0o777)
            with open(os.path.join(work, "one.ttl"), "w") as out:
                out.write("<http://example.org/a> <http://example.org/b> <http://example.org/c> .\n")
            with open(os.path.join(work, "lines.nt"), "w") as out:
                out.writelines(f'<http://example.org/s{i}> <http://example.org/p> "{i}" .\n'
                               for i in range(200))
            done = subprocess.run([sys.executable, "-c", LIMITED, kind, limit, str(amount), work],
                                  capture_output=True, text=True, timeout=120)
        finally:
            shutil.rmtree(work)
        case = f"{limit} {amount}: {done.stdout!r} {done.stderr!r}"
        assert done.returncode == 0, case
        lines = done.stdout.splitlines()
        # Each step succeeds (with the expected answer, unless a step before it failed) or fails
        # with the class that names a refused resource; the store stays usable for the next.
        expected_steps = EXPECTED_STEPS[kind]
        assert len(lines) == (1 if lines[0].split()[1] != "ok" else len(expected_steps)), case
        failed = False
        for line, expected in zip(lines, expected_steps):
            name = expected.rsplit(" ", 1)[0]
            assert line.startswith(name + " "), case
            outcome = line[len(name) + 1:]
            if line == expected or (failed and " " not in outcome):
                continue
            failed = True
            assert outcome.startswith(("MemoryError", "OSError", "BlockingIOError")), case
            if not outcome.startswith("MemoryError"):
                assert "refused" in outcome and "Resource temporarily unavailable" in outcome, case
        outcomes.append(lines[-1])
    # Enough room gets the whole way on either limit.
    assert outcomes[LIMITS.index(("threads", 26))] == "close None"
    assert outcomes[LIMITS.index(("address space", 1000))] == "close None"


# The child: as the user nobody, with no thread to spare, loads a file that fails part-way into
# a memory store and prints the error and what the store holds.
ONE_THREAD_LOAD = textwrap.dedent('''
    import os, resource, sys
    import quarndb
    os.setgid(65534)
    os.setuid(65534)
    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
    store = quarndb.Store()
    try:
        store.load(sys.argv[1])
    except quarndb.QuarnError as error:
        print(error)
    print(len(store))
''')


@pytest.mark.skipif(UNDER_SANITIZER, reason="the limits starve the sanitizer runtime")
@pytest.mark.skipif(os.getuid() != 0, reason="limits the threads of the user nobody: needs root")
@pytest.mark.parametrize("name", ["lines.nt", "lines.ttl"])
def test_a_load_without_a_thread_to_spare_parses_on_the_calling_thread(as_nobody, name):
    """The same error after the same quads, and the same whole batches kept, as a load whose
    parser has threads of its own."""
    work = tempfile.mkdtemp()
    try:
        os.chmod(work, 0o755)
        path = os.path.join(work, name)
        with open(path, "w") as out:
            out.writelines(f'<http://example.org/s{i}> <http://example.org/p> "{i}" .\n'
                           for i in range(20_000))
            out.write("<http://example.org/broken> <http://example.org/p> .\n")
        done = subprocess.run([sys.executable, "-c", ONE_THREAD_LOAD, path], capture_output=True,
                              text=True, timeout=120)
        with quarndb.Store() as store:
            with pytest.raises(quarndb.QuarnError) as raised:
                store.load(path)
            expected = [str(raised.value), str(len(store))]
    finally:
        shutil.rmtree(work)
    assert (done.returncode, done.stdout.splitlines(), done.stderr) == (0, expected, "")
    assert expected[1] == str(2 * 8192) and "line 20001" in expected[0]


# The child: as the user nobody, with at most `amount` threads, opens a persistent store whose
# predicate is large enough to be read whole on a thread of the store's own, and asks the
# batches of probes that make it due, then the same again: one line of answers per query.
PROBES_UNDER_A_THREAD_LIMIT = textwrap.dedent('''
    import os, resource, sys
    import quarndb
    EX = "http://example.org/"
    if sys.argv[2] != "none":
        os.setgid(65534)
        os.setuid(65534)
        resource.setrlimit(resource.RLIMIT_NPROC, (int(sys.argv[2]), int(sys.argv[2])))
    try:
        store = quarndb.Store(sys.argv[1])
    except OSError as error:
        print("open", type(error).__name__)
        sys.exit(0)
    for r in range(2 * 12):
        values = " ".join(f"<{EX}s{(r % 12 * 997 + k * 13) % 20000}>" for k in range(100))
        rows = store.query(f"SELECT ?o WHERE {{ VALUES ?s {{ {values} }} ?s <{EX}p> ?o }}")
        print(sorted(row["o"] for row in rows))
    store.close()
''')


@pytest.mark.skipif(UNDER_SANITIZER, reason="the limits starve the sanitizer runtime")
@pytest.mark.skipif(os.getuid() != 0, reason="limits the threads of the user nobody: needs root")
@pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")
def test_probes_where_the_store_gets_no_thread_to_read_a_shape_answer_as_with_one(as_nobody):
    """A shape due to be read whole goes to a thread of the store's own; where the system
    refuses it, the probe that made it due reads the shape itself, with the same answers."""
    work = tempfile.mkdtemp()
    try:
        os.chmod(work, 0o777)
        source = os.path.join(work, "p.nt")
        with open(source, "w") as out:
            out.writelines(f'<http://example.org/s{i}> <http://example.org/p> "{i}" .\n'
                           for i in range(20_000))
        path = os.path.join(work, "db")
        with quarndb.Store(path) as store:
            store.load(source, bulk=True)
        subprocess.run(["chown", "-R", "65534:65534", path], check=True)
        outcomes = {}
        for amount in ("none", "4", "5", "6", "8", "12"):
            done = subprocess.run([sys.executable, "-c", PROBES_UNDER_A_THREAD_LIMIT, path, amount],
                                  capture_output=True, text=True, timeout=120)
            assert (done.returncode, done.stderr) == (0, ""), amount
            outcomes[amount] = done.stdout
    finally:
        shutil.rmtree(work)
    assert len(outcomes["none"].splitlines()) == 24
    for amount, lines in outcomes.items():
        # A store refused the threads it needs raises the OSError of EAGAIN.
        assert lines in (outcomes["none"], "open BlockingIOError\n"), amount
    assert outcomes["12"] == outcomes["none"]


# The child: limits its address space to what it maps plus `headroom` MiB, before or after it
# opens a persistent store, then scans the store whole, validates it or idles while the store
# warms its cache and its threads start. It prints the step's answer or MemoryError, then lifts
# the limit and prints what the store holds.
LIMITED_ROCKS = textwrap.dedent('''
    import resource, sys, time
    import quarndb
    path, shapes, order, step, headroom = sys.argv[1:6]
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)

    def limit():
        with open("/proc/self/statm") as statm:
            used = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (int(headroom) << 20), hard))

    store = None
    try:
        if order == "before":
            limit()
        store = quarndb.Store(path)
        if order == "after":
            limit()
        if step == "scan":
            print("answer", len(store.query("SELECT * WHERE { ?s ?p ?o }")))
        elif step == "validate":
            print("answer", store.validate(shapes)["violations"])
        else:
            time.sleep(1)
            print("answer", len(store))
    except MemoryError:
        print("MemoryError")
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    store = store or quarndb.Store(path)
    print("len", len(store))
''')

# Subjects of the store, each with a type, a label and a number (4 triples apiece), and the
# shape that every fifth of them breaks (its number is not an integer).
LIMITED_SUBJECTS = 60_000
LIMITED_SHAPES = SHAPES_PREFIXES + textwrap.dedent('''
    @prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
    ex:S a sh:NodeShape ; sh:targetClass ex:C ;
        sh:property [ sh:path ex:label ; sh:minCount 1 ; sh:datatype xsd:string ] ;
        sh:property [ sh:path ex:n ; sh:datatype xsd:integer ] .
''')


XSD = "http://www.w3.org/2001/XMLSchema#"


@pytest.fixture(scope="module")
def limited_rocks_store(tmp_path_factory):
    work = tmp_path_factory.mktemp("limited")
    source = work / "data.nt"
    with open(source, "w") as out:
        for i in range(LIMITED_SUBJECTS):
            s = f"<http://example.org/s{i}>"
            number = f'"{i}.5"^^<{XSD}decimal>' if i % 5 == 0 else f'"{i}"^^<{XSD}integer>'
            out.write(f"{s} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://example.org/C> .\n"
                      f'{s} <http://example.org/label> "subject number {i} of the limited store" .\n'
                      f"{s} <http://example.org/n> {number} .\n"
                      f"{s} <http://example.org/next> <http://example.org/s{i + 1}> .\n")
    path = work / "db"
    with quarndb.Store(str(path)) as store:
        store.load(str(source), bulk=True)
        assert len(store) == 4 * LIMITED_SUBJECTS
    shapes = work / "shapes.ttl"
    shapes.write_text(LIMITED_SHAPES)
    return str(path), str(shapes)


# The answer of each step with room enough.
LIMITED_ANSWERS = {"scan": 4 * LIMITED_SUBJECTS, "validate": LIMITED_SUBJECTS // 5,
                   "idle": 4 * LIMITED_SUBJECTS}


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")
@pytest.mark.parametrize("order", ["before", "after"])
@pytest.mark.parametrize("step", ["scan", "validate", "idle"])
def test_a_persistent_store_under_an_address_space_limit_answers_or_raises_memory_error(
        limited_rocks_store, order, step):
    """RocksDB cannot take a failed allocation: the store fits its caches, memtables, warm-up
    and threads to the room the limit leaves, and a shortage lands as MemoryError in its own
    code. Each headroom, with the limit set before the open or after it, ends in the step's
    answer or MemoryError, and the store then holds what it held."""
    path, shapes = limited_rocks_store
    outcomes = {}
    for headroom in (100, 200, 400):
        done = subprocess.run([sys.executable, "-c", LIMITED_ROCKS, path, shapes, order, step,
                               str(headroom)], capture_output=True, text=True, timeout=300)
        case = f"{headroom} MiB: {done.returncode} {done.stdout!r} {done.stderr[-600:]!r}"
        assert (done.returncode, done.stderr) == (0, ""), case
        lines = done.stdout.splitlines()
        assert lines[0] in ("MemoryError", f"answer {LIMITED_ANSWERS[step]}"), case
        assert lines[1:] == [f"len {4 * LIMITED_SUBJECTS}"], case
        outcomes[headroom] = lines[0]
    # Idling needs no more room than the store takes at its open.
    if step == "idle" and order == "after":
        assert set(outcomes.values()) == {f"answer {LIMITED_ANSWERS[step]}"}


# The child: loads a file into a memory store on its main thread (which has thrown no C++
# exception yet), limits its address space to what it maps plus `headroom` MiB, then runs the
# query (a grouping, by default) three times, printing the answer's size or MemoryError each
# time, and, the limit lifted, the answer's size once more.
GROUP_BY = textwrap.dedent('''
    import resource, sys
    import quarndb
    source, headroom, QUERY = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    store = quarndb.Store()
    store.load(source)
    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[0]) * resource.getpagesize()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (used + (headroom << 20), hard))
    for _ in range(3):
        try:
            print(len(store.query(QUERY)), flush=True)
        except MemoryError:
            print("MemoryError", flush=True)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(len(store.query(QUERY)))
''')

GROUPED_SUBJECTS = 20_000

# The queries and their answers' sizes: groups with the aggregates that keep a value, a text or
# a sum per group, and the distinct pairs ordered.
LIMITED_QUERIES = {
    "COUNT, MAX(STR)": ("SELECT ?s (COUNT(*) AS ?n) (MAX(STR(?o)) AS ?m) { ?s ?p ?o } GROUP BY ?s",
                        GROUPED_SUBJECTS),
    "GROUP_CONCAT, SAMPLE, AVG": ("SELECT ?s (GROUP_CONCAT(STR(?o)) AS ?c) (SAMPLE(?o) AS ?x) "
                                 "(AVG(STRLEN(STR(?o))) AS ?a) { ?s ?p ?o } GROUP BY ?s",
                                 GROUPED_SUBJECTS),
    "DISTINCT, ORDER BY": ("SELECT DISTINCT ?s ?o { ?s ?p ?o } ORDER BY ?o", 5 * GROUPED_SUBJECTS),
}
# The rows whose smallest headroom is too little: the ordered distinct pairs keep their keys as
# places in one table of terms, and the groups with a MAX of STR keep their values' terms in the
# view's compact table and at most 65,536 of them decoded, which fit in what the heap already
# holds at every headroom.
REACHES_THE_LIMIT = {"GROUP_CONCAT, SAMPLE, AVG"}


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.parametrize("shape", LIMITED_QUERIES)
def test_a_group_by_under_an_address_space_limit_answers_or_raises_memory_error(tmp_path, shape):
    """The groups, the texts STR makes, the query's own tables (its variables, the optimizer's,
    the view's) and the thread's first C++ exception each need memory the limit may not leave:
    at every headroom each query answers or raises MemoryError (a half-grown table, or one with
    a slot whose entry failed to build, destroyed on the way out freed what it did not own, and
    a thread's first throw found no memory for its exception state: signals and exit status
    127), and the store answers in full once the limit is lifted."""
    query, rows = LIMITED_QUERIES[shape]
    source = tmp_path / "grouped.nt"
    with open(source, "w") as out:
        for i in range(GROUPED_SUBJECTS):
            out.write("".join(f'<http://example.org/s{i}> <http://example.org/p{k}> '
                              f'"text {k} of subject number {i}" .\n' for k in range(5)))
    outcomes = set()
    for headroom in (1, 2, 4, 8, 16, 32, 64):
        done = subprocess.run([sys.executable, "-c", GROUP_BY, str(source), str(headroom), query],
                              capture_output=True, text=True, timeout=300)
        case = f"{headroom} MiB: {done.returncode} {done.stdout!r} {done.stderr[-600:]!r}"
        assert (done.returncode, done.stderr) == (0, ""), case
        lines = done.stdout.splitlines()
        assert len(lines) == 4 and lines[3] == str(rows), case
        assert set(lines[:3]) <= {"MemoryError", str(rows)}, case
        outcomes.update(lines[:3])
    # The headrooms reach from too little to enough.
    assert outcomes == ({"MemoryError", str(rows)} if shape in REACHES_THE_LIMIT else {str(rows)})


# The child: opens a persistent store and at once, while its warm-up reads, limits its address
# space to what it maps plus `headroom` MiB; then runs a large query (an answer or MemoryError)
# and a small one three times, printing each outcome.
AFTER_A_MEMORY_ERROR = textwrap.dedent('''
    import resource, sys
    import quarndb
    path, headroom, large, small = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    store = quarndb.Store(path)
    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + (headroom << 20), resource.RLIM_INFINITY))
    for query in [large] + 3 * [small]:
        try:
            print(len(store.query(query)), flush=True)
        except MemoryError:
            print("MemoryError", flush=True)
''')

TEXTS = 30_000


@pytest.fixture(scope="module")
def texts_rocks_store(tmp_path_factory):
    """A persistent store of TEXTS subjects with a text of 60 words each (about 10 MB)."""
    work = tmp_path_factory.mktemp("texts")
    source = work / "texts.nt"
    with open(source, "w") as out:
        for i in range(TEXTS):
            text = " ".join(f"w{(i * 7919 + k * 104729) % 499}" for k in range(60))
            out.write(f'<http://example.org/s{i}> <http://example.org/text> "{text} {i}" .\n')
    path = work / "db"
    with quarndb.Store(str(path)) as store:
        store.load(str(source), bulk=True)
    return str(path), None


# store fixture: (the large query, its answer's size, the small query, headrooms in MiB, how
# many of the three small queries may still raise MemoryError before the first answer)
LARGE_THEN_SMALL = {
    # The warm-up reads on while the requests run, and checks for its room (96 MiB) every
    # thousand keys: a check that mapped what it asked about took that room from the requests
    # while it stood, and under a limit of 100 MiB every small query after a failed scan found
    # too little room for its own check for as long as the warm-up read.
    "scan during the warm-up": ("limited_rocks_store", "SELECT * WHERE { ?s ?p ?o }",
                                4 * LIMITED_SUBJECTS,
                                "SELECT ?s ?o WHERE { ?s <http://example.org/n> ?o } LIMIT 160",
                                (60, 100, 150), 0),
    # Sorting the texts takes the room while their dictionary blocks come into the cache: what
    # the failed request freed lies between those blocks, in chunks mostly under the largest
    # piece a read may allocate, and counted in those alone it left every later read too little
    # room (2 of 3 runs at 30 MiB). The first small query may still find too little room
    # while the failed request's last chunks are freed.
    "distinct long texts, ordered": ("texts_rocks_store",
                                     "SELECT DISTINCT ?t WHERE { ?s <http://example.org/text> ?t } "
                                     "ORDER BY DESC(?t)", TEXTS,
                                     "SELECT ?s ?t WHERE { ?s <http://example.org/text> ?t } LIMIT 160",
                                     (30, 30, 30, 30, 35), 1),
}


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")
@pytest.mark.parametrize("case", LARGE_THEN_SMALL)
def test_after_a_memory_error_under_a_limit_a_small_query_answers(request, case):
    """A persistent store whose large query ran out of memory answers the next small ones:
    the room the large one took is counted as the reads' room again."""
    fixture, large, rows, small, headrooms, refused = LARGE_THEN_SMALL[case]
    path, _ = request.getfixturevalue(fixture)
    for headroom in headrooms:
        done = subprocess.run([sys.executable, "-c", AFTER_A_MEMORY_ERROR, path, str(headroom),
                               large, small], capture_output=True, text=True, timeout=300)
        outcome = f"{headroom} MiB: {done.returncode} {done.stdout!r} {done.stderr[-600:]!r}"
        assert (done.returncode, done.stderr) == (0, ""), outcome
        lines = done.stdout.splitlines()
        assert lines[0] in ("MemoryError", str(rows)), outcome
        assert lines[1:] in [["MemoryError"] * n + ["160"] * (3 - n) for n in range(refused + 1)], \
            outcome


# Requests whose hash tables (shape and focus-node sets, the bulk load's term maps, the
# policy's and the query's tables) outlive the MemoryError that unwinds through them, each at
# headrooms from too little to enough: every run ends in an answer or MemoryError, never a
# signal, and the store works afterwards.
MANY_SHAPES = SHAPES_PREFIXES + textwrap.dedent('''
    @prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
    ex:M a sh:NodeShape ; sh:targetSubjectsOf ex:p ;
        sh:property [ sh:path ex:p ; sh:datatype xsd:string ; sh:maxCount 1 ] .
''')
POLICIED = ('len(store.query("SELECT ?s (COUNT(*) AS ?n) (MAX(STR(?o)) AS ?m) { ?s ?p ?o } GROUP BY ?s", '
            'policy=quarndb.Policy().deny_predicate(EX + "q")))')
BULK_LINES = 100_000
TABLE_REQUESTS = [
    ("memory", "validate native", 'store.validate(work + "/many.ttl", engine="native")["violations"]'),
    ("rocks", "validate native", 'store.validate(work + "/many.ttl", engine="native")["violations"]'),
    ("memory", "validate adapted", 'store.validate(work + "/many.ttl", engine="adapted")["violations"]'),
    ("rocks", "validate adapted", 'store.validate(work + "/many.ttl", engine="adapted")["violations"]'),
    ("memory", "policied query", POLICIED),
    ("rocks", "policied query", POLICIED),
    ("rocks", "bulk load", 'store.load(work + "/bulk.nt", bulk=True)'),
]
# MiB: a bulk load on a persistent store needs more room to finish (its write buffers).
TABLE_HEADROOMS = (4, 16, 64)
BULK_HEADROOMS = (16, 64, 512)


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.parametrize("kind, case, request_text", TABLE_REQUESTS, ids=[f"{k} {c}" for k, c, _ in TABLE_REQUESTS])
def test_a_request_ends_in_an_answer_or_memory_error_at_every_headroom(tmp_path, kind, case, request_text):
    if kind == "rocks" and not quarndb.has_rocksdb():
        pytest.skip("needs RocksDB")
    outcomes = []
    for headroom in BULK_HEADROOMS if case == "bulk load" else TABLE_HEADROOMS:
        work = tmp_path / str(headroom)
        work.mkdir()
        (work / "many.ttl").write_text(MANY_SHAPES)
        if case == "bulk load":
            with open(work / "bulk.nt", "w") as out:
                out.writelines(f'<http://example.org/b{i}> <http://example.org/q> "bulk line {i}" .\n'
                               for i in range(BULK_LINES))
        lines = run_request(work, kind, case, FILL_MANY, request_text, headroom << 20)
        shutil.rmtree(work)
        assert lines[0] == "MemoryError" or lines[0].startswith("answer "), (headroom, lines)
        stored = int(lines[1].split()[1])
        assert stored in (STORED, STORED + BULK_LINES), (headroom, lines)
        assert lines[1:] == expected_after(lines, kind, stored), (headroom, lines)
        outcomes.append(lines[0])
    # Enough room answers.
    assert outcomes[-1].startswith("answer "), outcomes


# The child: a persistent store at `path` (or, for "memory", a memory store loaded from the
# limited store's file), its address space limited to what it maps plus 100 MiB. A cross join
# too large for that raises MemoryError; then the limit is lowered to what the process maps
# now plus 21 MiB, short of the room a read checks for: what the failed request freed is left
# in the heap, which the chunks still in use keep from shrinking. A small query (three times),
# a write and its read back follow; the store is closed and, the limit lifted, opened again.
AFTER_A_FAILED_REQUEST = textwrap.dedent('''
    import resource, sys
    import quarndb
    kind, path, source = sys.argv[1:4]
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)

    def limit(headroom):
        with open("/proc/self/statm") as statm:
            used = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (headroom << 20), hard))

    def outcome(call):
        try:
            return call()
        except MemoryError:
            return "MemoryError"

    store = quarndb.Store(path) if kind == "rocks" else quarndb.Store()
    if kind == "memory":
        store.load(source)
    before = len(store)
    limit(100)
    print(outcome(lambda: len(store.query("SELECT * { ?s ?p ?o . ?t ?q ?r } LIMIT 3000000"))))
    limit(21)
    for _ in range(3):
        print(outcome(lambda: len(store.query(
            "SELECT ?s ?o WHERE { ?s <http://example.org/n> ?o } LIMIT 160"))))
    print(outcome(lambda: store.update(
        'INSERT DATA { <http://example.org/new> <http://example.org/label> "after" }')["inserted"]))
    print(outcome(lambda: len(store.query(
        'SELECT * { <http://example.org/new> ?p "after" }'))))
    if kind == "rocks":
        print(outcome(lambda: store.close() or "closed"))
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        store = quarndb.Store(path)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(len(store) - before, len(store.query('SELECT * { <http://example.org/new> ?p "after" }')))
''')


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.parametrize("kind", KINDS)
def test_after_a_failed_request_the_heap_it_freed_serves_the_next_requests(
        limited_rocks_store, tmp_path, kind):
    """A request that ran out of memory freed what it took into the heap, but a few chunks
    still in use (blocks and terms the caches took in during it, chunks a thread keeps for its
    next allocations) kept the heap from shrinking: the address space stayed taken, and a read
    that checked only the address space found too little room for good. The next small query
    answers, a write is kept, and the store holds it once opened again."""
    if kind == "rocks" and not quarndb.has_rocksdb():
        pytest.skip("needs RocksDB")
    path, _ = limited_rocks_store
    source = os.path.join(os.path.dirname(path), "data.nt")
    if kind == "rocks":
        # A copy, so that the write leaves the shared store as it was.
        shutil.copytree(path, tmp_path / "db")
        path = str(tmp_path / "db")
    done = subprocess.run([sys.executable, "-c", AFTER_A_FAILED_REQUEST, kind, path, source],
                          capture_output=True, text=True, timeout=300)
    assert (done.returncode, done.stderr[-600:]) == (0, ""), done.stdout
    closed = ["closed"] if kind == "rocks" else []
    assert done.stdout.splitlines() == (["MemoryError"] + ["160"] * 3 + ["1", "1"] + closed
                                        + ["1 1"])


# The child: a persistent store, limited to what it maps plus HEADROOM MiB; a small query, a
# load of the file given, and small queries again, each line an answer or MemoryError.
LOAD_THEN_QUERY = textwrap.dedent('''
    import resource, sys
    import quarndb
    EX = "http://example.org/"
    work, source, headroom = sys.argv[1], sys.argv[2], int(sys.argv[3])
    store = quarndb.Store(work + "/db")
    store.update("INSERT DATA { " + " ".join(f"<{EX}s{i}> <{EX}p> {i} ." for i in range(2000)) + " }")
    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + (headroom << 20), resource.RLIM_INFINITY))

    def step(name, run):
        try:
            print(name, run())
        except MemoryError:
            print(name, "MemoryError")

    ask = lambda: store.query(f"ASK {{ <{EX}s1> ?p ?o }}")
    step("before", ask)
    step("load", lambda: store.load(source))
    for _ in range(3):
        step("after", ask)
''')


@pytest.mark.skipif(UNDER_SANITIZER, reason="an address-space limit starves the sanitizer runtime")
@pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")
def test_a_load_that_ran_out_of_memory_leaves_the_next_small_query_its_room(tmp_path):
    """Just above the room a read asks for, a load runs out of memory: the small query that
    answered before it answers after it. The load's parsing thread left its stack mapped (the C
    runtime keeps the stacks of ended threads), and every query after it raised MemoryError."""
    source = tmp_path / "small.nt"
    source.write_text("".join(f'<http://example.org/l{i}> <http://example.org/p> "{i}" .\n'
                              for i in range(500)))
    raised = 0
    # Where it parses on this thread (no thread of its own under a limit where malloc's arenas
    # are not shared), the load runs out of memory at the lowest of these only.
    for headroom in (24, 26, 28, 30):
        work = tmp_path / str(headroom)
        work.mkdir()
        done = subprocess.run([sys.executable, "-c", LOAD_THEN_QUERY, str(work), str(source),
                               str(headroom)], capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        lines = done.stdout.splitlines()
        if lines[:2] == ["before True", "load MemoryError"]:
            raised += 1
            assert lines[2:] == ["after True"] * 3, (headroom, lines)
    assert raised, "no load ran out of memory: the headrooms no longer fit the store"
