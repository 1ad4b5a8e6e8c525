"""Memory of a large SELECT answer: Store.query answers whole, so the answer's rows are all held
at once. Fills an in-memory store so that a three-variable SELECT has ROWS rows (10,000
subjects joined with ROWS / 10,000 others, about 11,000 distinct terms in all), then reports the
process's resident memory before the query, its peak while the query ran and while the answer is
held, and the bytes per row of both. Run by hand, once per build to compare:

    python bench/memory/answer_memory.py [ROWS]

(set PYTHONPATH to a directory holding another build's quarndb package to measure that one).
"""
import gc
import sys
import time

import quarndb

EX = "http://example.org/"


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(field)


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    left = 10_000
    right = max(1, rows // left)
    store = quarndb.Store()
    store.update("INSERT DATA { " + " ".join(f'<{EX}s{i}> <{EX}p> "v{i}" .' for i in range(left)) + " }")
    store.update("INSERT DATA { " + " ".join(f"<{EX}t{j}> <{EX}q> <{EX}u{j}> ." for j in range(right)) + " }")
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from here
    before = status("VmRSS")
    started = time.process_time()
    answer = store.query(f"SELECT ?s ?o ?t WHERE {{ ?s <{EX}p> ?o . ?t <{EX}q> ?u }}")
    cpu = time.process_time() - started
    peak = status("VmHWM")
    held = status("VmRSS")
    n = len(answer)
    assert n == left * right
    assert answer[n - 1]["o"].startswith("v")
    mib = 1024 * 1024
    print(f"quarndb {quarndb.__file__}")
    print(f"rows {n:,}; cpu {cpu:.1f} s")
    print(f"resident before {before / mib:,.0f} MiB, peak {peak / mib:,.0f} MiB, held {held / mib:,.0f} MiB")
    print(f"bytes per row: peak {(peak - before) / n:.0f}, held {(held - before) / n:.0f}")


if __name__ == "__main__":
    main()
