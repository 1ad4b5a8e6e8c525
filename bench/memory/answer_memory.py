"""Memory of large answers: Store.query answers whole, so an answer's rows are all held at once.
Reports, per evaluation road, the process's peak resident memory while the query ran and while
its answer is held, in bytes per answer row. Run by hand, once per build to compare:

    python bench/memory/answer_memory.py [ROWS] [--only ROAD ...]

ROWS (default 1,000,000) sizes two stores:

- a memory store of ROWS triples with ROWS distinct subjects (<s{i}> <p{i % 10}> "label {i // 4}",
  so ROWS / 4 distinct objects), answering on each road in turn:
    scan        SELECT ?s ?p ?o { ?s ?p ?o }                    (bind join, one index scan)
    join        the subjects of p0 joined with those sharing their label (bind join, two steps)
    general     the scan with a variable it never binds        (general evaluator)
    top-k       the scan ORDER BY ?s LIMIT ROWS                 (top-k collector)
    construct   CONSTRUCT { ?s ?p ?o } WHERE { ?s ?p ?o }       (general evaluator, triples)
- cross: a memory store where 10,000 subjects joined with ROWS / 10,000 others make ROWS rows
  from about 11,000 distinct terms (rows alone, nearly no terms).

Between roads the freed heap goes back to the system (malloc_trim), and the peak counter starts
again (/proc/self/clear_refs), so each figure is that road's own. Set PYTHONPATH to a directory
holding another build's quarndb package to measure that one.
"""
import argparse
import ctypes
import gc
import os
import tempfile
import time

import quarndb

EX = "http://example.org/"
LIBC = ctypes.CDLL("libc.so.6")


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(field)


def settle():
    gc.collect()
    LIBC.malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from here
    return status("VmRSS")


def scan_store(rows):
    store = quarndb.Store()
    with tempfile.NamedTemporaryFile("w", suffix=".nt", delete=False) as f:
        for i in range(rows):
            f.write(f'<{EX}s{i}> <{EX}p{i % 10}> "label {i // 4}" .\n')
        path = f.name
    try:
        store.load(path)
    finally:
        os.unlink(path)
    return store


def cross_store(rows):
    left = 10_000
    right = max(1, rows // left)
    store = quarndb.Store()
    store.update("INSERT DATA { " + " ".join(f'<{EX}s{i}> <{EX}p> "v{i}" .' for i in range(left)) + " }")
    store.update("INSERT DATA { " + " ".join(f"<{EX}t{j}> <{EX}q> <{EX}u{j}> ." for j in range(right)) + " }")
    return store, left * right


def roads(rows):
    return {
        "scan": ("SELECT ?s ?p ?o WHERE { ?s ?p ?o }", rows),
        "join": (f"SELECT ?s ?t ?o WHERE {{ ?t <{EX}p0> ?o . ?s ?p ?o }}", None),
        "general": ("SELECT ?s ?p ?o ?unbound WHERE { ?s ?p ?o }", rows),
        "top-k": (f"SELECT ?s ?p ?o WHERE {{ ?s ?p ?o }} ORDER BY ?s LIMIT {rows}", rows),
        "construct": ("CONSTRUCT { ?s ?p ?o } WHERE { ?s ?p ?o }", rows),
    }


def measure(name, store, query, expected):
    before = settle()
    started = time.perf_counter()
    answer = store.query(query)
    wall = time.perf_counter() - started
    peak = status("VmHWM")
    held = status("VmRSS")
    n = len(answer)
    if expected is not None:
        assert n == expected, (name, n, expected)
    assert n > 0
    str(answer[n - 1])
    print(f"{name:10} {n:>11,} rows {wall:7.2f} s   peak {(peak - before) / n:6.0f} B/row"
          f"   held {(held - before) / n:6.0f} B/row", flush=True)
    del answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("rows", nargs="?", type=int, default=1_000_000)
    parser.add_argument("--only", nargs="*", default=None)
    args = parser.parse_args()
    wanted = lambda name: args.only is None or name in args.only
    print(f"quarndb {quarndb.__file__}")
    if any(wanted(name) for name in roads(args.rows)):
        store = scan_store(args.rows)
        for name, (query, expected) in roads(args.rows).items():
            if wanted(name):
                measure(name, store, query, expected)
        del store
    if wanted("cross"):
        store, n = cross_store(args.rows)
        measure("cross", store, f"SELECT ?s ?o ?t WHERE {{ ?s <{EX}p> ?o . ?t <{EX}q> ?u }}", n)


if __name__ == "__main__":
    main()
