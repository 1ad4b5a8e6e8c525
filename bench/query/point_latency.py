"""Point-query latency through Python: `SELECT ?p ?o WHERE { <s> ?p ?o }` for random subjects of a
dataset, each timed around Store.query; prints the median and the 99th percentile in microseconds,
for a memory store and a persistent one, with the process CPU time of the whole run; then the
same for subjects the store lacks (an empty answer), and the best time of a few runs of the
result list of every triple (`SELECT ?s ?p ?o WHERE { ?s ?p ?o }`).

    python3 bench/workload/gen_bsbm_like.py 16000 data.nt
    python3 bench/query/point_latency.py data.nt [QUERIES] [ROCKS_DIR]
    python3 bench/query/point_latency.py data.nt [QUERIES] --builds NAME=PYTHON,NAME=PYTHON...
                                         [--rounds 4] [--processes 3]

--builds compares builds (each the interpreter of an environment that holds one) in one run, for
a machine that others load: a process per build loads the memory store and opens its own copy
of one persistent store (made once by the first build, closed, so that every build reads the
same files and none measures the compaction that follows a load), and the processes take turns
by batches of QUERIES (1,000 by default) queries, a round being one batch of each kind for each
build, the order of the builds turned each round; a process's figure is the smallest of its
rounds' medians. Two processes of one build differ by up to 1.5x (where the heap and the code
fall), so --processes (3) such groups run one after another: per kind and build, the median of
the processes' figures, their range, and its ratio to the first build's.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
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


def list_all(store, runs):
    listed = []
    for _ in range(runs):
        start = time.perf_counter()
        rows = len(store.query("SELECT ?s ?p ?o WHERE { ?s ?p ?o }"))
        listed.append(time.perf_counter() - start)
    return min(listed), rows


# The kinds a round times: (store, request); the list is a best of two runs.
KINDS = [("memory", "point"), ("memory", "empty"), ("memory", "list"),
         ("persistent", "point"), ("persistent", "empty")]


def serve(data, persistent, copy):
    """A build's process: loads the memory store, opens a copy of the persistent one, then answers
    "STORE KIND COUNT" lines on stdin with a median (or best list time) in microseconds."""
    subjects = subjects_of(data)
    shutil.copytree(persistent, copy)
    stores = {"memory": quarndb.Store(), "persistent": quarndb.Store(copy)}
    stores["memory"].load(data)
    print("ready", flush=True)
    for line in sys.stdin:
        name, kind, count = line.split()
        store = stores[name]
        if kind == "list":
            print(list_all(store, 2)[0] * 1e6, flush=True)
        else:
            print(measure(store, subjects, int(count), missing=kind == "empty")[0], flush=True)
    for store in stores.values():
        store.close()


def one_generation(data, builds, count, rounds, scratch, persistent):
    """Each build's best figure per kind, from one process per build."""
    workers = {}
    for name, python in builds:
        copy = f"{scratch}/{name}"
        shutil.rmtree(copy, ignore_errors=True)
        workers[name] = subprocess.Popen(
            [python, os.path.abspath(__file__), data, "--serve", persistent, copy],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if workers[name].stdout.readline().strip() != "ready":
            sys.exit(f"{name}: the process did not start")
    best = {}
    for r in range(rounds):
        order = builds[r % len(builds):] + builds[:r % len(builds)]
        for kind in KINDS:
            for name, _ in order:
                worker = workers[name]
                worker.stdin.write(f"{kind[0]} {kind[1]} {count}\n")
                worker.stdin.flush()
                figure = float(worker.stdout.readline())
                best[name, kind] = min(best.get((name, kind), figure), figure)
    for worker in workers.values():
        worker.stdin.close()
        worker.wait()
    return best


def compare(data, builds, count, rounds, generations):
    figures = {}  # (build, kind) -> the best figure of each generation's process
    with tempfile.TemporaryDirectory() as scratch:
        persistent = scratch + "/store"
        subprocess.run([builds[0][1], "-c", "import quarndb, sys\n"
                        "with quarndb.Store(sys.argv[1]) as s: s.load(sys.argv[2])",
                        persistent, data], check=True)
        for _ in range(generations):
            best = one_generation(data, builds, count, rounds, scratch, persistent)
            for key, figure in best.items():
                figures.setdefault(key, []).append(figure)
    print(f"{count} queries a batch, {rounds} rounds, {generations} processes per build one "
          f"after another; per process the smallest median (list: best time); the median of the "
          f"processes [their range], and its ratio to {builds[0][0]}")
    print(f"{'':18}" + "".join(f"{name:>30}" for name, _ in builds))
    for kind in KINDS:
        cells = []
        base = statistics.median(figures[builds[0][0], kind])
        for name, _ in builds:
            each = figures[name, kind]
            scale, unit = (1e6, "s") if kind[1] == "list" else (1, "us")
            shown = (f"{statistics.median(each) / scale:.3g} [{min(each) / scale:.3g}-"
                     f"{max(each) / scale:.3g}] {unit}")
            cells.append(f"{shown} {statistics.median(each) / base:5.2f}x")
        print(f"{kind[0] + ' ' + kind[1]:18}" + "".join(f"{cell:>30}" for cell in cells))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data")
    parser.add_argument("queries", type=int, nargs="?")
    parser.add_argument("rocks_dir", nargs="?")
    parser.add_argument("--builds", help="NAME=PYTHON,...: compare these builds")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--processes", type=int, default=3)
    parser.add_argument("--serve", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    data = args.data
    if args.serve:
        return serve(data, *args.serve)
    if args.builds:
        builds = [build.split("=", 1) for build in args.builds.split(",")]
        return compare(data, builds, args.queries or 1000, args.rounds, args.processes)
    count = args.queries or 10000
    subjects = subjects_of(data)
    with tempfile.TemporaryDirectory() as scratch:
        rocks_dir = args.rocks_dir or scratch + "/store"
        for name, store in (("memory", quarndb.Store()), ("persistent", quarndb.Store(rocks_dir))):
            with store:
                store.load(data)
                median, p99, rows, cpu = measure(store, subjects, count)
                print(f"{name:10} {count} queries: median {median:.1f} us, p99 {p99:.1f} us, "
                      f"{rows} rows, {cpu:.2f} s CPU")
                median, p99, rows, cpu = measure(store, subjects, count, missing=True)
                print(f"{name:10} {count} empty answers: median {median:.1f} us, p99 {p99:.1f} us, "
                      f"{cpu:.2f} s CPU")
                listed, rows = list_all(store, 3)
                print(f"{name:10} result list of {rows} rows: best {listed:.3f} s")


if __name__ == "__main__":
    main()
