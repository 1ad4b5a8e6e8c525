"""Allocations failed in turn inside RocksDB, each run in a child process that preloads the
allocation-failure library of bench/limits/alloc_fail and runs one operation of its sweep on a
small persistent store: the N-th allocation made with a RocksDB frame on the stack fails (or
every one from the N-th), for N spread over all that the operation makes. Each child must
answer right, or raise MemoryError and leave the store sound (it answers, and reopens with the
quads it had); where the system gives memory again by the store's next check, it answers. A
std::bad_alloc unwinding through RocksDB's frames left its thread's
super-version marked in use (the next read aborted on an assertion), a reference held (the
close aborted) or its write queue held (the next close waited for good); a NULL from RocksDB's
own malloc for a block cache entry's handle ended the process with SIGSEGV."""
import os
import sys
import tempfile

import pytest

import quarndb

from conftest import UNDER_SANITIZER

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                                "limits", "alloc_fail"))
import operations  # noqa: E402
import preload  # noqa: E402
import sweep  # noqa: E402

pytestmark = [
    pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB"),
    pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's allocator replaces the preloaded one"),
]

TIMEOUT = 120
CHILDREN = 8


@pytest.fixture(scope="module")
def harness():
    """The operations' files and store, and the environment that preloads the library and
    fails only allocations made in RocksDB's frames."""
    with tempfile.TemporaryDirectory() as work:
        operations.prepare(work)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p),
                   ALLOC_FAIL_ONLY="librocksdb")
        yield work, preload.environment(env)


@pytest.mark.parametrize("name, mode", [
    ("group by", "nth"),         # table reads: the super-version left in use
    ("order by", "nth"),
    ("delete/insert where", "nth"),  # the write-ahead log's append: the write queue held
    ("move", "nth"),
    ("load nt", "nth"),
    ("validate native", "nth"),
    # Every allocation refused from the N-th on: the first write after the open starts a
    # memtable block in each family it touches, all served by the reserve.
    ("copy", "from"),
    ("delete/insert where", "from"),
    ("move", "from"),  # a block read into the cache: its entry's handle, from RocksDB's malloc
])
def test_a_failed_allocation_in_rocksdb_is_a_memory_error_or_an_answer(harness, name, mode):
    work, env = harness
    reference = sweep.reference(work, env, "rocks", name, TIMEOUT)
    assert reference is not None and reference["counted"] > 0
    outcomes = {}
    for n in sweep.spread(CHILDREN, reference["counted"], reference["counted"]):
        result = sweep.run_child(work, env, "rocks", name, mode, n, TIMEOUT)
        outcomes[n] = sweep.outcome(reference, operations.OPERATIONS[name][1], result)
    failed = {n: outcome for n, outcome in outcomes.items() if outcome not in sweep.GOOD}
    assert not failed, failed
    # RocksDB's background work makes the counts of two runs differ: some children may fail
    # nothing, not all.
    assert any(outcome != "answered right, nothing failed" for outcome in outcomes.values())
