#!/usr/bin/env python3
"""The twelve workload queries on a memory store and a RocksDB store over the same file, side by side.

  python3 bench/side_by_side.py [--products 16000] [--work build/scratch/side_by_side] [--runs 10]
                                [--query-store plain|bulk] [--no-bulk]

1. Generates the shop-like dataset of bench/workload (16,000 products: about 1 million triples) into
   the work folder, or reuses it when it is already there.
2. Loads it into a memory store, into a RocksDB store without bulk (the plain write path) and, unless
   --no-bulk, into a second RocksDB store with bulk=True: wall time, process CPU time (all threads,
   RocksDB's background work included) and triples/s of each.
3. Runs q01 ... q12 on the memory store right after its load, and on the RocksDB store chosen by
   --query-store after reopening it: cold is the first run, warm the median of the next --runs runs.
   Prints per query the four times, the RocksDB/memory ratio of the warm times and the row counts,
   and checks that both stores give the same rows (as sorted N-Triples forms).
4. Prints the first query after the memory load against its warm time.

quarndb must be importable (after `make build`). The machine may be shared: compare figures taken in
one run, and read the CPU columns next to the wall ones."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

import quarndb

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOAD = os.path.join(HERE, "workload")
GENERATOR = os.path.join(WORKLOAD, "gen_bsbm_like.py")
QUERIES = os.path.join(WORKLOAD, "queries")
DEFAULT_WORK = os.path.normpath(os.path.join(HERE, "..", "build", "scratch", "side_by_side"))


def dataset(work, products):
    path = os.path.join(work, f"bsbm-{products}.nt")
    if not os.path.exists(path):
        partial = path + ".part"
        print(f"generating {path} ...", flush=True)
        subprocess.run([sys.executable, GENERATOR, str(products), partial], check=True)
        os.replace(partial, path)
    with open(path, "rb") as f:
        lines = sum(1 for _ in f)
    return path, lines


def queries():
    names = sorted(n for n in os.listdir(QUERIES) if n.endswith(".rq"))
    result = []
    for name in names:
        with open(os.path.join(QUERIES, name), encoding="utf-8") as f:
            result.append((name[:-3], f.read()))
    return result


class Clock:
    """Wall and process CPU time of a block, in seconds."""

    def __enter__(self):
        self.wall, self.cpu = time.perf_counter(), time.process_time()
        return self

    def __exit__(self, *_):
        self.wall = time.perf_counter() - self.wall
        self.cpu = time.process_time() - self.cpu


def timed_load(store, path, lines, label, bulk=False):
    with Clock() as clock:
        count = store.load(path, bulk=bulk)
    print(f"{label:28} {count:>10,} quads  {clock.wall:7.2f} s wall  {clock.cpu:7.2f} s CPU  "
          f"{lines / clock.wall:>10,.0f} triples/s", flush=True)
    return clock


def comparable(answer):
    """A query's answer as a sorted list of strings (rows as N-Triples forms)."""
    if isinstance(answer, bool):
        return [str(answer)]
    return sorted(a if isinstance(a, str) else repr(a) for a in answer)


def run_queries(store, runs):
    """name -> (cold ms, warm median ms, rows)."""
    figures = {}
    for name, text in queries():
        start = time.perf_counter()
        answer = store.query(text)
        cold = (time.perf_counter() - start) * 1000
        warm = []
        for _ in range(runs):
            start = time.perf_counter()
            store.query(text)
            warm.append((time.perf_counter() - start) * 1000)
        figures[name] = (cold, statistics.median(warm) if warm else cold, comparable(answer))
    return figures


def fresh(path):
    if os.path.exists(path):
        shutil.rmtree(path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--products", type=int, default=16_000)
    parser.add_argument("--work", default=DEFAULT_WORK)
    parser.add_argument("--runs", type=int, default=10, help="warm runs after the cold one")
    parser.add_argument("--query-store", choices=("plain", "bulk"), default="plain",
                        help="which RocksDB load the queries run on")
    parser.add_argument("--no-bulk", action="store_true", help="skip the bulk load")
    args = parser.parse_args()
    if args.no_bulk and args.query_store == "bulk":
        parser.error("--query-store bulk needs the bulk load")
    os.makedirs(args.work, exist_ok=True)
    path, lines = dataset(args.work, args.products)
    print(f"dataset: {path}, {lines:,} triples; {os.cpu_count()} CPUs, load average "
          f"{os.getloadavg()[0]:.1f}", flush=True)

    memory = quarndb.Store()
    timed_load(memory, path, lines, "memory load")
    memory_figures = run_queries(memory, args.runs)
    memory.close()

    stores = {"plain": os.path.join(args.work, "rocks-plain"),
              "bulk": os.path.join(args.work, "rocks-bulk")}
    with quarndb.Store(fresh(stores["plain"])) as rocks:
        timed_load(rocks, path, lines, "RocksDB plain load")
        with Clock() as closing:
            rocks.close()
        print(f"{'  then close (flush)':28} {'':>16}  {closing.wall:7.2f} s wall  "
              f"{closing.cpu:7.2f} s CPU", flush=True)
    if not args.no_bulk:
        with quarndb.Store(fresh(stores["bulk"])) as rocks:
            timed_load(rocks, path, lines, "RocksDB bulk load", bulk=True)
    with quarndb.Store(stores[args.query_store]) as rocks:
        rocks_figures = run_queries(rocks, args.runs)

    print()
    print(f"queries in ms (cold = first run; warm = median of {args.runs} runs after it); "
          f"RocksDB store: {args.query_store} load, reopened")
    print(f"{'query':6} {'mem cold':>9} {'mem warm':>9} {'rdb cold':>9} {'rdb warm':>9} "
          f"{'rdb/mem':>8} {'rows mem':>9} {'rows rdb':>9}  same rows")
    differing = []
    for name, (mcold, mwarm, mrows) in memory_figures.items():
        rcold, rwarm, rrows = rocks_figures[name]
        same = mrows == rrows
        if not same:
            differing.append(name)
        ratio = rwarm / mwarm if mwarm > 0 else float("inf")
        print(f"{name:6} {mcold:9.2f} {mwarm:9.2f} {rcold:9.2f} {rwarm:9.2f} {ratio:8.2f} "
              f"{len(mrows):9} {len(rrows):9}  {'yes' if same else 'NO'}")
    first_name = next(iter(memory_figures))
    cold, warm, _ = memory_figures[first_name]
    print(f"\nfirst query after the memory load ({first_name}): {cold:.2f} ms, warm {warm:.2f} ms "
          f"({cold / warm if warm > 0 else float('inf'):.1f}x)")
    if differing:
        print(f"rows differ between the stores: {', '.join(differing)}")
        sys.exit(1)
    print("rows equal on both stores for every query")


if __name__ == "__main__":
    main()
