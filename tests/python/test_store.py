"""The Store object: closing, the context manager, the accessors, and the store lock with the
interpreter-lock discipline, on both kinds of store."""
import threading
import time

import pytest

import quarndb
from conftest import EX


def test_new_store_is_empty_and_in_memory():
    for store in (quarndb.Store(), quarndb.Store(None), quarndb.Store(path=None)):
        assert repr(store) == "Store(in memory, 0 quads)"
        assert store.is_persistent is False
        assert store.is_closed is False
        assert len(store) == 0
        assert not store
        assert store.named_graphs() == []
        assert store.dictionary_size == 0


def test_accessors_follow_the_quads(store):
    store.add(EX + "a", EX + "p", 1)
    store.add(EX + "a", EX + "p", 2, EX + "g1")
    store.add(EX + "b", EX + "p", 3, EX + "g2")
    store.add(EX + "b", EX + "p", 4, EX + "g1")
    assert len(store) == 4
    assert store
    assert repr(store).endswith(", 4 quads)")
    assert sorted(store.named_graphs()) == [f"<{EX}g1>", f"<{EX}g2>"]


def test_dictionary_size_counts_only_dictionary_terms(store):
    assert store.dictionary_size == 0
    store.add(EX + "s", EX + "p", 1)
    before = store.dictionary_size
    assert before >= 2  # the two IRIs; the small integer is inlined
    store.add(EX + "s", EX + "p", 2)
    assert store.dictionary_size == before
    store.add(EX + "s", EX + "p", "a literal too long to be inlined")
    assert store.dictionary_size == before + 1


def test_close_is_final_and_idempotent(store, store_kind):
    store.add(EX + "s", EX + "p", 1)
    assert store.close() is None
    assert store.close() is None
    assert store.is_closed is True
    assert repr(store) == "Store(closed)"
    assert store.is_persistent is (store_kind == "rocks")


def test_context_manager_closes_and_propagates(make_store):
    with make_store() as store:
        assert isinstance(store, quarndb.Store)
        inner = store
    assert inner.is_closed

    store = make_store()
    with pytest.raises(KeyError, match="inside"):
        with store as bound:
            assert bound is store
            raise KeyError("inside")
    assert store.is_closed
    assert make_store().__exit__(None, None, None) is False
    assert store.__enter__() is store  # also on a closed store


# A query that takes a while: a cross product of the stored quads, filtered to nothing.
SLOW_QUERY = ("SELECT ?a WHERE { ?a <http://example.org/p> ?x . ?b <http://example.org/p> ?y "
              "FILTER(?x + ?y < 0) }")


def slow_store(make_store, count=1500):
    store = make_store()
    for i in range(count):
        store.add(f"{EX}s{i}", EX + "p", i)
    return store


def timed_slow_query(make_store, count):
    store = slow_store(make_store, count)
    started = time.perf_counter()
    assert store.query(SLOW_QUERY) == []
    return store, time.perf_counter() - started


def test_query_lets_other_python_threads_run(make_store):
    # Grow the store until the query takes long enough to tell a stall from scheduling noise,
    # which on a loaded machine reaches a good part of a second.
    count = 1000
    store, alone = timed_slow_query(make_store, count)
    while alone < 1.5 and count < 32000:
        count *= 2
        store, alone = timed_slow_query(make_store, count)
    assert alone >= 1.5, "the query is too quick to show anything"

    done = threading.Event()
    results = []

    def run():
        results.append(store.query(SLOW_QUERY))
        done.set()

    thread = threading.Thread(target=run)
    ticks = [time.perf_counter()]
    thread.start()
    while not done.is_set():
        ticks.append(time.perf_counter())
    thread.join()
    assert results == [[]]
    # Had the query kept the interpreter lock, this thread would have stalled for all of it:
    # it ran all along, in many short turns, the longest a small part of the query's time.
    longest_stall = max(b - a for a, b in zip(ticks, ticks[1:]))
    assert longest_stall < (ticks[-1] - ticks[0]) / 3


def test_an_error_is_raised_on_the_calling_thread_only(make_store):
    store = slow_store(make_store, 10)
    errors = []

    def failing():
        try:
            store.query("SELECT WHERE {")
        except quarndb.SyntaxError as error:
            errors.append(error)

    thread = threading.Thread(target=failing)
    thread.start()
    thread.join()
    assert len(errors) == 1 and str(errors[0]).startswith("SPARQL syntax error: ")
    # The failed call gave the store lock back: a writer gets in.
    assert store.add(EX + "after", EX + "p", 1) is True


def test_queries_share_the_store_and_a_writer_waits_for_them(make_store):
    store = slow_store(make_store)
    # The slow part runs first; the second branch would see a quad added meanwhile.
    query = ("SELECT ?s WHERE { { " + SLOW_QUERY[len("SELECT ?a WHERE { "):-2] + " } "
             "UNION { ?s <http://example.org/q> ?o } }")
    inside = threading.Barrier(3)
    answers = []

    def reader():
        inside.wait()
        answers.append(store.query(query))

    threads = [threading.Thread(target=reader) for _ in range(2)]
    for thread in threads:
        thread.start()
    inside.wait()
    time.sleep(0.2)  # both queries are under way
    # add holds the interpreter lock and waits for the write lock until both readers are done.
    assert store.add(EX + "late", EX + "q", 1) is True
    for thread in threads:
        thread.join()
    assert answers == [[], []]
    assert len(store.query(query)) == 1
