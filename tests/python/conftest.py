"""Shared fixtures: stores of both kinds, in memory and persistent, and a helper that reads one
object back.

Tests that take `store` or `make_store` (or a fixture built on them) run once per kind, each on
stores of its own that start empty and are closed at teardown. A module whose tests only read
may fill one store for all of them through `make_shared_store`, inside `kept_unchanged`.

A value that costs minutes to build and that several tests check (the output of a run of child
processes, say) comes from built_once, which builds it once for every process of a parallel run.

A persistent store is a fresh directory of its own. Creating the column families of a new
directory dominates the open, so each one starts as a copy of one empty store made once per
session: opening a copy is a few times quicker.
"""
import contextlib
import fcntl
import json
import os
import shutil
import signal

import pytest

import quarndb

EX = "http://example.org/"

# Under the sanitizer run the instrumented module is preloaded with its runtime: address-space
# limits starve the runtime itself, and its slowdown stretches latencies measured in wall time.
UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")

KINDS = ["memory", "rocks"]


@pytest.fixture(scope="session", autouse=True)
def sigint_raises_keyboard_interrupt():
    """Tests send SIGINT and expect KeyboardInterrupt. A run started in the background by a shell
    without job control inherits SIGINT ignored, and Python then installs no handler of its own:
    the interrupted requests would run for hours."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


@pytest.fixture(scope="session")
def empty_rocks_directory(tmp_path_factory):
    """A closed, empty persistent store to copy."""
    path = tmp_path_factory.mktemp("template") / "db"
    quarndb.Store(str(path)).close()
    return path


def run_directory(tmp_path_factory):
    """The folder that every process of the run sees: under pytest-xdist, the one above the
    worker processes' own temporary folders."""
    base = tmp_path_factory.getbasetemp()
    return base.parent if os.environ.get("PYTEST_XDIST_WORKER") else base


@pytest.fixture(scope="session")
def built_once(tmp_path_factory):
    """built_once(name, build) gives what build() returned (a value JSON keeps), built once for
    the whole run. The value is kept in the run's folder, and the first process that needs it
    builds it while the others that need it wait."""
    directory = run_directory(tmp_path_factory)

    def build_once(name, build):
        with open(directory / f"{name}.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            kept = directory / f"{name}.json"
            if not kept.exists():
                kept.write_text(json.dumps(build()))
            return json.loads(kept.read_text())

    return build_once


@pytest.fixture
def as_nobody(tmp_path_factory):
    """Held by a test while it runs processes as the user nobody: a limit on that user's
    processes counts every thread of each of them, so the other processes of the run start none
    meanwhile."""
    with open(run_directory(tmp_path_factory) / "nobody.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def pytest_addoption(parser):
    parser.addoption("--share", metavar="I/N", help="run only the I-th of N shares of the tests "
                     "selected (every N-th from the I-th, counting from 0), so that N processes "
                     "run them all")


@pytest.hookimpl(trylast=True)
def pytest_collection_modifyitems(config, items):
    """The tests that take a value of built_once run first (in their order): in a parallel run
    the process that takes them builds it from the start, while the others run the rest. With
    --share, the other shares' tests are left out."""
    items.sort(key=lambda item: "built_once" not in getattr(item, "fixturenames", ()))
    share = config.getoption("share")
    if share:
        index, count = map(int, share.split("/"))
        config.hook.pytest_deselected(items=[item for k, item in enumerate(items) if k % count != index])
        items[:] = items[index::count]


@pytest.fixture(scope="session", params=KINDS)
def store_kind(request):
    return request.param


class StoreMaker:
    """Opens empty stores of one kind, each persistent one in a directory of its own, and
    closes them all at the end."""

    def __init__(self, kind, directory, template):
        self.kind = kind
        self.directory = directory
        self.template = template
        self.opened = []

    def __call__(self):
        if self.kind == "memory":
            store = quarndb.Store()
        else:
            path = self.directory / f"db{len(self.opened)}"
            shutil.copytree(self.template, path)
            store = quarndb.Store(str(path))
        self.opened.append(store)
        return store

    def close_all(self):
        for store in self.opened:
            store.close()


@pytest.fixture
def make_store(store_kind, tmp_path, empty_rocks_directory):
    maker = StoreMaker(store_kind, tmp_path, empty_rocks_directory)
    yield maker
    maker.close_all()


@pytest.fixture
def store(make_store):
    return make_store()


@pytest.fixture(scope="module")
def make_shared_store(store_kind, tmp_path_factory, empty_rocks_directory):
    maker = StoreMaker(store_kind, tmp_path_factory.mktemp("shared"), empty_rocks_directory)
    yield maker
    maker.close_all()


def contents(store):
    """What a read could change by mistake: the quad count, the named graphs and the
    dictionary size."""
    return len(store), sorted(store.named_graphs()), store.dictionary_size


@contextlib.contextmanager
def kept_unchanged(store):
    """Yields the store, and fails when a test changed it meanwhile."""
    before = contents(store)
    yield store
    assert contents(store) == before, "a test wrote to a store its module shares"


@pytest.fixture(scope="module")
def empty_store(make_shared_store):
    """One empty store per kind and module, shared by its tests that only read."""
    with kept_unchanged(make_shared_store()) as shared:
        yield shared


def object_term(store, subject=EX + "s", predicate=EX + "p"):
    """The N-Triples form of the one object stored for subject and predicate."""
    rows = store.query(f"SELECT ?o WHERE {{ <{subject}> <{predicate}> ?o }}")
    assert len(rows) == 1
    return rows[0].term("o")
