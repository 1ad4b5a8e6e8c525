"""What only a persistent store shows: everything it holds survives the end of a session, its
directory is exclusive to one open Store of any process, and its repr shows the path."""
import gc
import json
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

import quarndb
from conftest import EX

PREFIX = f"PREFIX : <{EX}> PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> "

# Terms of every kind: inlined numbers, short and long strings, language and direction tags,
# datatypes, blank nodes, a triple term; a named graph with quads and one without (the test adds
# a graph named by a blank node).
FILL = PREFIX + """INSERT DATA {
  :s :p 1, -7, 2.5e0, "short", "a literal long enough to need the dictionary", "chat"@fr,
        "x"@en--rtl, "2024-01-02T03:04:05Z"^^xsd:dateTime, "7"^^:custom, _:b1,
        <<( :a :b "c" )>> .
  _:b1 :p :o .
  GRAPH :g1 { :s :p :o . _:b2 :q "in a graph, and long enough for the dictionary" }
} ; CREATE GRAPH :empty"""


def dump(store):
    """Everything the store shows: every quad in N-Triples terms, the named graphs, the quad
    count and the dictionary size."""
    rows = store.query(
        "SELECT ?s ?p ?o ?g WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }")
    quads = sorted(" ".join(row.term(v) or "" for v in ("s", "p", "o", "g")) for row in rows)
    return quads, sorted(store.named_graphs()), len(store), store.dictionary_size


def end_in_with_block(store):
    with store:
        pass


# How the first session ends. Dropping the last reference does not flush: the write-ahead log
# holds the writes.
ENDINGS = {"close": quarndb.Store.close, "with block": end_in_with_block, "drop": lambda _: None}


@pytest.mark.parametrize("ending", sorted(ENDINGS))
def test_a_reopened_store_holds_everything_and_goes_on_counting(tmp_path, ending):
    path = str(tmp_path / "db")
    trig = tmp_path / "blank.trig"
    trig.write_text(f'_:bg {{ <{EX}s> <{EX}p> "in a graph named by a blank node" }}')
    store = quarndb.Store(path)
    store.update(FILL)
    store.load(str(trig))
    before = dump(store)
    assert before[1][:2] == [f"<{EX}empty>", f"<{EX}g1>"] and before[1][2].startswith("_:")
    assert before[2] == 15
    ENDINGS[ending](store)
    del store
    gc.collect()

    with quarndb.Store(path) as store:
        assert dump(store) == before
        # Terms made after reopening take ids of their own: none overwrites a stored one.
        stored = "a literal long enough to need the dictionary"
        assert store.add(EX + "s", EX + "p", stored) is False
        assert store.add(EX + "new", EX + "p", "another literal long enough for the dictionary",
                         EX + "g2") is True
        assert store.update(PREFIX + "DELETE DATA { :s :p 1 }")["deleted"] == 1
        after = dump(store)
        assert after[2] == 15 and after[3] == before[3] + 3
        assert set(before[0]) - set(after[0]) == {
            f'<{EX}s> <{EX}p> "1"^^<http://www.w3.org/2001/XMLSchema#integer> '}
        assert set(after[0]) - set(before[0]) == {
            f'<{EX}new> <{EX}p> "another literal long enough for the dictionary" <{EX}g2>'}
    with quarndb.Store(path) as store:
        assert dump(store) == after


# Updates that add, move, copy and drop quads and graphs, the last ones emptying the store.
STEPS = [
    'INSERT DATA { :a :p 1 . :a :p "a literal long enough for the dictionary" . '
    "GRAPH :g { :b :p 2 } GRAPH :h { :c :p 3 } }",
    "CREATE GRAPH :e",
    "COPY :g TO :h",
    "ADD :h TO DEFAULT",
    'DELETE { ?s ?p ?o } INSERT { GRAPH :n { ?s ?p "moved, and long enough for the dictionary" } }'
    " WHERE { ?s ?p ?o FILTER(isNumeric(?o)) }",
    "MOVE :n TO :g",
    "CLEAR GRAPH :h",
    "DROP GRAPH :e",
    "INSERT DATA { :z :p 9 }",
    "DROP DEFAULT",
    "DROP NAMED",
    "INSERT DATA { :a :p 1 . GRAPH :g { :b :p 2 } }",
    "DROP ALL",
]


def test_a_session_per_update_ends_as_one_memory_store_does(tmp_path):
    path = str(tmp_path / "db")
    with quarndb.Store() as memory:
        for step in STEPS + [None]:
            # Each session starts by checking what the one before it left.
            with quarndb.Store(path) as store:
                assert dump(store) == dump(memory), step
                if step:
                    assert store.update(PREFIX + step) == memory.update(PREFIX + step), step


def child_python(code):
    """Starts a Python process that imports quarndb the way this one does."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.Popen([sys.executable, "-c", code], env=env, text=True,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)


OPEN_IN_CHILD = """
import sys, quarndb
try:
    store = quarndb.Store({path!r})
except Exception as error:
    print(type(error).__name__, error, sep=": ")
else:
    print("opened", len(store))
    sys.stdout.flush()
    sys.stdin.readline()
    store.close()
"""


def open_in_child(path):
    return child_python(OPEN_IN_CHILD.format(path=path))


def refused(path, reason):
    return f"opening the store at {path}: {reason}"


SAME_PROCESS = "the store is already open: another Store of this process holds it; close that one first"
OTHER_PROCESS = "the store is open in another process"
NOT_A_STORE = ('the directory holds files that are not a store ("notes.txt"); a new store is '
               "made only in an empty or new directory")


def held_by_another_process(tmp_path, path):
    child = open_in_child(path)
    assert child.stdout.readline() == "opened 1\n"
    yield path
    child.communicate("\n", timeout=60)
    assert child.returncode == 0


def held_here(tmp_path, path):
    with quarndb.Store(path) as store:
        yield path
        assert store.add(EX + "s", EX + "p", 2) is True


def held_here_spelled_otherwise(tmp_path, path):
    with quarndb.Store(path) as store:
        yield path + "/."
        assert store.add(EX + "s", EX + "p", 2) is True


def held_here_and_renamed(tmp_path, path):
    with quarndb.Store(path) as store:
        renamed = str(tmp_path / "renamed")
        os.rename(path, renamed)
        yield renamed
        # RocksDB makes its new files under the path it was opened with.
        os.rename(renamed, path)
        assert store.add(EX + "s", EX + "p", 2) is True


def held_here_through_a_bind_mount(tmp_path, path):
    mount = tmp_path / "mount"
    mount.mkdir()
    if subprocess.run(["mount", "--bind", path, str(mount)], capture_output=True).returncode:
        pytest.skip("this test cannot mount")
    try:
        with quarndb.Store(path) as store:
            yield str(mount)
            assert store.add(EX + "s", EX + "p", 2) is True
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def a_directory_of_other_files(tmp_path, path):
    files = tmp_path / "files"
    files.mkdir()
    (files / "notes.txt").write_text("mine")
    yield str(files)
    # Nothing was written among the user's files.
    assert os.listdir(files) == ["notes.txt"] and (files / "notes.txt").read_text() == "mine"


# Each way an open is refused: how the directory is held (a generator that yields the path to
# open and checks, after the refusal, that the holder still works), and why it is refused.
REFUSALS = [
    (held_by_another_process, OTHER_PROCESS),
    (held_here, SAME_PROCESS),
    (held_here_spelled_otherwise, SAME_PROCESS),
    (held_here_and_renamed, SAME_PROCESS),
    (held_here_through_a_bind_mount, SAME_PROCESS),
    (a_directory_of_other_files, NOT_A_STORE),
]


@pytest.mark.parametrize("situation, reason", REFUSALS, ids=[s.__name__ for s, _ in REFUSALS])
def test_an_open_is_refused_with_its_reason_and_takes_nothing_from_the_holder(
        tmp_path, situation, reason):
    path = str(tmp_path / "db")
    with quarndb.Store(path) as store:
        store.add(EX + "s", EX + "p", 1)
    holder = situation(tmp_path, path)
    opened = next(holder)
    with pytest.raises(OSError) as refusal:
        quarndb.Store(opened)
    assert str(refusal.value) == refused(opened, reason)
    next(holder, None)
    # Once the holder let go, the store opens with everything the holder wrote.
    with quarndb.Store(path) as store:
        assert len(store) == (2 if reason == SAME_PROCESS else 1)
        assert store.query(f"ASK {{ <{EX}s> <{EX}p> 1 }}") is True


def test_another_process_is_refused_while_this_one_holds_the_directory(tmp_path):
    path = str(tmp_path / "db")
    with quarndb.Store(path) as store:
        store.add(EX + "s", EX + "p", 1)
        out, _ = open_in_child(path).communicate("", timeout=60)
        assert out == "OSError: " + refused(path, OTHER_PROCESS) + "\n"
    out, _ = open_in_child(path).communicate("", timeout=60)
    assert out == "opened 1\n"


@pytest.mark.parametrize("contents", [[], ["a store"]], ids=["empty", "a store"])
def test_an_empty_directory_and_a_store_open(tmp_path, contents):
    path = tmp_path / "db"
    path.mkdir()
    if contents:
        with quarndb.Store(str(path)) as store:
            store.add(EX + "s", EX + "p", 1)
    with quarndb.Store(str(path)) as store:
        assert len(store) == len(contents)


@pytest.mark.parametrize("path", ["file", "", "a\0b"], ids=["a file", "empty", "NUL byte"])
def test_unusable_paths_are_refused_and_nothing_else_opened(tmp_path, monkeypatch, path):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "file").write_text("not a store")
    with pytest.raises(OSError) as refused:
        quarndb.Store(path)
    assert str(refused.value).startswith(f"opening the store at {path}: storage i/o failed: ")
    # Nothing was made of the text before the NUL byte either.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["file"]
    assert (tmp_path / "file").read_text() == "not a store"


def test_repr_and_is_persistent(tmp_path):
    path = str(tmp_path / "db")
    store = quarndb.Store(path)
    assert store.is_persistent is True and store.is_closed is False
    assert repr(store) == f'Store("{path}", 0 quads)'
    for i in range(3):
        store.add(EX + "s", EX + "p", i, EX + "g")
    assert repr(store) == f'Store("{path}", 3 quads)'
    store.close()
    assert repr(store) == "Store(closed)"
    assert store.is_persistent is True and store.is_closed is True


def test_repr_quotes_the_path(tmp_path):
    path = str(tmp_path / 'a"b\\c\td')
    with quarndb.Store(path) as store:
        escaped = path.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
        assert repr(store) == f'Store("{escaped}", 0 quads)'


def test_relative_path_is_kept_as_given(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with quarndb.Store("./var/db") as store:
        store.add(EX + "s", EX + "p", 1)
        assert repr(store) == 'Store("./var/db", 1 quads)'
    assert (tmp_path / "var" / "db").is_dir()


def test_cache_counters_count_a_reopened_stores_reads(tmp_path):
    # The benchmark hook behind bench/side_by_side.py's hit rates: a reopened store's terms are
    # read from its tables once (misses), then found decoded (hits), and its blocks are counted.
    counters = quarndb._quarndb._cache_counters
    with quarndb.Store(str(tmp_path / "db")) as store:
        store.update(FILL)
    with quarndb.Store(str(tmp_path / "db")) as store:
        before = counters()
        first = dump(store)
        middle = counters()
        assert dump(store) == first
        after = counters()
    assert middle["row_misses"] > before["row_misses"]
    assert after["row_hits"] > middle["row_hits"] and after["row_misses"] == middle["row_misses"]
    assert after["block_hits"] + after["block_misses"] > before["block_hits"] + before["block_misses"]
    assert after["block_capacity"] >= 512 << 20 and after["row_capacity"] > 0


def read_only_session(store, i):
    assert len(store) == 1


def writing_session(store, i):
    store.add(EX + f"s{i}", EX + "p", "o")


# Sessions that write nothing, and sessions that end without a close (and so without a flush;
# the next open flushes what their log holds): each open starts a write-ahead log and an info
# log, and each session that writes adds table files.
@pytest.mark.parametrize("session", [read_only_session, writing_session])
@pytest.mark.parametrize("ending", ["close", "drop"])
def test_files_stay_few_however_sessions_end(tmp_path, session, ending):
    path = tmp_path / "db"
    with quarndb.Store(str(path)) as store:
        store.add(EX + "s", EX + "p", "o")
    for i in range(40):
        store = quarndb.Store(str(path))
        session(store, i)
        ENDINGS[ending](store)
        del store
    names = os.listdir(path)
    assert len([name for name in names if name.endswith(".log")]) <= 3, sorted(names)
    assert len([name for name in names if name.startswith("LOG")]) <= 6, sorted(names)
    assert len([name for name in names if name.endswith(".sst")]) < 40, sorted(names)
    with quarndb.Store(str(path)) as store:
        assert len(store) == (1 if session is read_only_session else 41)


# A program that opens its store once per run: a store loaded with some thousands of quads,
# then 1,000 sessions that each open it, write and close it, under a limit of 256 descriptors
# (a quarter of the usual one). A session adds one quad, or bulk loads ten, three of them into
# named graphs (each bulk load ingests a small table file into every column family it writes).
# Files and descriptors are counted right after each open; the quads are listed after the last
# session. The parameters (path, cycles, kind, ex) are set before it.
CYCLES = """
import json, os, resource, quarndb
resource.setrlimit(resource.RLIMIT_NOFILE, (256, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))


def add(store, i):
    return store.add(f"{ex}s{i}", f"{ex}p", f"an added literal long enough for the dictionary {i}")


def bulk(store, i):
    with open(path + ".nq", "w") as out:
        for k in range(10):
            graph = f" <{ex}g{k % 3}>" if k >= 7 else ""
            out.write(f'<{ex}s{i}_{k}> <{ex}p> "a bulk literal long enough for the dictionary'
                      f' {i} {k}"{graph} .\\n')
    return store.load(path + ".nq", bulk=True) == 10


write = {"add": add, "bulk": bulk}[kind]
with quarndb.Store(path) as store:
    store.load(path + ".nt")
files, descriptors = [], []
for i in range(cycles):
    store = quarndb.Store(path)
    files.append(len(os.listdir(path)))
    descriptors.append(len(os.listdir("/proc/self/fd")))
    assert write(store, i) is True
    store.close()
with quarndb.Store(path) as store:
    rows = store.query(f"SELECT ?s ?o WHERE {{ {{ ?s <{ex}p> ?o }} UNION "
                       f"{{ GRAPH ?g {{ ?s <{ex}p> ?o }} }} }}")
    print(json.dumps({"files": files, "descriptors": descriptors, "len": len(store),
                      "quads": sorted(row.term("s") + " " + row.term("o") for row in rows)}))
"""
CYCLE_COUNT = 1000
LOADED = 5000


def session_quads(kind, i):
    if kind == "add":
        return [f'<{EX}s{i}> "an added literal long enough for the dictionary {i}"']
    return [f'<{EX}s{i}_{k}> "a bulk literal long enough for the dictionary {i} {k}"'
            for k in range(10)]


SESSION_KINDS = ["add", "bulk"]


def run_thousand_sessions(tmp_path_factory):
    """Both kinds of session at once, each in a child process and a store of its own: what each
    child printed, by kind."""
    # On a memory file system where there is one: each session's flush waits for the disk
    # otherwise, and the counts do not depend on it.
    shared = "/dev/shm"
    parent = shared if os.path.isdir(shared) and os.access(shared, os.W_OK) else None
    directory = tempfile.mkdtemp(dir=parent or tmp_path_factory.getbasetemp())
    children = {}
    try:
        for kind in SESSION_KINDS:
            path = os.path.join(directory, kind)
            with open(path + ".nt", "w") as data:
                for i in range(LOADED):
                    data.write(f'<{EX}b{i}> <{EX}p> "a loaded literal long enough for the '
                               f'dictionary {i}" .\n')
            parameters = f"path, cycles, kind, ex = {path!r}, {CYCLE_COUNT}, {kind!r}, {EX!r}"
            children[kind] = child_python(parameters + CYCLES)
        outputs = {kind: child.communicate()[0] for kind, child in children.items()}
    finally:
        for child in children.values():  # one still running once the other failed is ended
            child.kill()
            child.wait()
        shutil.rmtree(directory, ignore_errors=True)
    codes = {kind: child.returncode for kind, child in children.items()}
    assert codes == dict.fromkeys(SESSION_KINDS, 0)
    return {kind: json.loads(out) for kind, out in outputs.items()}


@pytest.fixture(scope="module", params=SESSION_KINDS)
def open_write_close_cycles(request, built_once, tmp_path_factory):
    cycles = built_once("thousand-sessions", lambda: run_thousand_sessions(tmp_path_factory))
    return request.param, cycles[request.param]


# The files a kind of session may hold past the bound now and then: a bulk load's session
# merges the small files of a dozen families at its end, and on a loaded machine the counts of
# the next open vary by a file or two with what is still under way.
SLACK = {"add": 0, "bulk": 6}


def test_files_and_descriptors_stay_bounded_over_a_thousand_sessions(open_write_close_cycles):
    kind, cycles = open_write_close_cycles
    files, descriptors = cycles["files"], cycles["descriptors"]
    # The compactions that bound them run every few sessions, so the counts go up and down
    # with a short period (a dozen sessions at most): over the last 500 opens they stay within
    # those of the tenth open and the nineteen after it.
    slack = SLACK[kind]
    assert max(files[-500:]) <= max(files[9:29]) + slack, (files[9:29], files[-500:])
    assert max(descriptors[-500:]) <= max(descriptors[9:29]) + slack, (descriptors[9:29],
                                                                       descriptors[-500:])


def test_every_quad_of_a_thousand_sessions_is_there(open_write_close_cycles):
    kind, cycles = open_write_close_cycles
    loaded = [f'<{EX}b{i}> "a loaded literal long enough for the dictionary {i}"'
              for i in range(LOADED)]
    added = [quad for i in range(CYCLE_COUNT) for quad in session_quads(kind, i)]
    assert cycles["quads"] == sorted(loaded + added)
    assert cycles["len"] == LOADED + len(added)
