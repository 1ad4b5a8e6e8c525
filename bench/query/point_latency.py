"""Point-query latency through Python: `SELECT ?p ?o WHERE { <s> ?p ?o }` for random subjects of a
dataset, each timed around Store.query; prints the median and the 99th percentile in microseconds,
for a memory store and a persistent one, with the process CPU time of the whole run; then the
same for subjects the store lacks (an empty answer), and the best time of a few runs of the
result list of every triple (`SELECT ?s ?p ?o WHERE { ?s ?p ?o }`).

    python3 bench/workload/gen_bsbm_like.py 16000 data.nt
    python3 bench/query/point_latency.py data.nt [QUERIES] [ROCKS_DIR]
"""
import random
import re
import sys
import tempfile
import time

import quarndb


def subjects_of(path):
    seen = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"<([^>]*)>", line)
            if m:
                seen.add(m.group(1))
    return sorted(seen)


def measure(store, subjects, count, missing=False):
    rng = random.Random(20261214)
    picks = [rng.choice(subjects) + ("-missing" if missing else "") for _ in range(count)]
    for s in picks[:200]:  # warm-up
        store.query(f"SELECT ?p ?o WHERE {{ <{s}> ?p ?o }}")
    times = []
    rows = 0
    cpu = time.process_time()
    for s in picks:
        start = time.perf_counter_ns()
        rows += len(store.query(f"SELECT ?p ?o WHERE {{ <{s}> ?p ?o }}"))
        times.append(time.perf_counter_ns() - start)
    cpu = time.process_time() - cpu
    times.sort()
    median = times[len(times) // 2] / 1000
    p99 = times[int(len(times) * 0.99)] / 1000
    return median, p99, rows, cpu


def main():
    data = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    subjects = subjects_of(data)
    with tempfile.TemporaryDirectory() as scratch:
        rocks_dir = sys.argv[3] if len(sys.argv) > 3 else scratch + "/store"
        for name, store in (("memory", quarndb.Store()), ("persistent", quarndb.Store(rocks_dir))):
            with store:
                store.load(data)
                median, p99, rows, cpu = measure(store, subjects, count)
                print(f"{name:10} {count} queries: median {median:.1f} us, p99 {p99:.1f} us, "
                      f"{rows} rows, {cpu:.2f} s CPU")
                median, p99, rows, cpu = measure(store, subjects, count, missing=True)
                print(f"{name:10} {count} empty answers: median {median:.1f} us, p99 {p99:.1f} us, "
                      f"{cpu:.2f} s CPU")
                listed = []
                for _ in range(3):
                    start = time.perf_counter()
                    rows = len(store.query("SELECT ?s ?p ?o WHERE { ?s ?p ?o }"))
                    listed.append(time.perf_counter() - start)
                print(f"{name:10} result list of {rows} rows: best {min(listed):.3f} s")


if __name__ == "__main__":
    main()
