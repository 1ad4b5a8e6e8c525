"""Shared fixtures: a fresh in-memory store, and a helper that reads one object back."""
import pytest

import quarndb

EX = "http://example.org/"


@pytest.fixture
def store():
    with quarndb.Store() as s:
        yield s


def object_term(store, subject=EX + "s", predicate=EX + "p"):
    """The N-Triples form of the one object stored for subject and predicate."""
    rows = store.query(f"SELECT ?o WHERE {{ <{subject}> <{predicate}> ?o }}")
    assert len(rows) == 1
    return rows[0].term("o")
