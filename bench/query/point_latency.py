"""Point-query latency through Python: `SELECT ?p ?o WHERE { <s> ?p ?o }` for random subjects of a
dataset, each timed around Store.query; prints the median and the 99th percentile in microseconds,
for a memory store and a persistent one, with the process CPU time of the whole run.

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


def measure(store, subjects, count):
    rng = random.Random(20261214)
    picks = [rng.choice(subjects) for _ in range(count)]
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


if __name__ == "__main__":
    main()
