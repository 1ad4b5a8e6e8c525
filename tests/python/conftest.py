"""Shared fixtures: stores of both kinds, in memory and persistent, and a helper that reads one
object back.

Tests that take `store`, `make_store` or `empty_store` run once per kind. A persistent store is a
fresh directory of its own; creating the column families of a new directory dominates the open,
so each one starts as a copy of one empty store made once per session (opening a copy is a few
times quicker than creating one).
"""
import shutil

import pytest

import quarndb

EX = "http://example.org/"

KINDS = ["memory", "rocks"]


@pytest.fixture(scope="session")
def empty_rocks_directory(tmp_path_factory):
    """A closed, empty persistent store to copy."""
    path = tmp_path_factory.mktemp("template") / "db"
    quarndb.Store(str(path)).close()
    return path


@pytest.fixture(scope="session", params=KINDS)
def store_kind(request):
    return request.param


def open_store(kind, directory, template):
    if kind == "memory":
        return quarndb.Store()
    shutil.copytree(template, directory)
    return quarndb.Store(str(directory))


@pytest.fixture
def make_store(store_kind, tmp_path, empty_rocks_directory):
    """Opens empty stores of the test's kind, each persistent one in a directory of its own;
    every store is closed at teardown."""
    opened = []

    def make():
        store = open_store(store_kind, tmp_path / f"db{len(opened)}", empty_rocks_directory)
        opened.append(store)
        return store

    yield make
    for store in opened:
        store.close()


@pytest.fixture
def store(make_store):
    return make_store()


@pytest.fixture(scope="session")
def empty_store(store_kind, tmp_path_factory, empty_rocks_directory):
    """One empty store per kind, shared by tests that only read; it must stay empty."""
    shared = open_store(store_kind, tmp_path_factory.mktemp("shared") / "db",
                        empty_rocks_directory)
    yield shared
    assert (len(shared), shared.named_graphs(), shared.dictionary_size) == (0, [], 0), \
        "a test wrote to the shared empty store"
    shared.close()


def object_term(store, subject=EX + "s", predicate=EX + "p"):
    """The N-Triples form of the one object stored for subject and predicate."""
    rows = store.query(f"SELECT ?o WHERE {{ <{subject}> <{predicate}> ?o }}")
    assert len(rows) == 1
    return rows[0].term("o")
