#!/usr/bin/env python3
"""Both SHACL engines on a memory store and on a reopened RocksDB store over the same file, side by side.

  python3 bench/shacl_side_by_side.py [--products 16000] [--work build/scratch/side_by_side]
                                      [--runs 5] [--store DIR]

1. Generates the shop-like dataset of bench/workload (16,000 products: about 1 million triples) into
   the work folder, or reuses it (the one bench/side_by_side.py makes).
2. Loads it into a memory store and, unless --store names an existing RocksDB store of the same file,
   into a fresh RocksDB store (the plain write path), which is then closed and reopened.
3. Validates bench/workload/shapes.ttl with each engine on both stores, the runs of the two stores
   taking turns (after one unmeasured run each): the median wall and process CPU time (all threads)
   of --runs runs, and the RocksDB/memory ratios of both. Every run's report must be the same.

The machine may be shared: compare figures taken in one run, and read the CPU columns next to the
wall ones."""
import argparse
import os
import statistics
import sys
import time

import quarndb

from side_by_side import DEFAULT_WORK, dataset, fresh

SHAPES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "workload", "shapes.ttl")


def timed(store, engine):
    wall, cpu = time.perf_counter(), time.process_time()
    report = store.validate(SHAPES, engine=engine)
    return report, time.perf_counter() - wall, time.process_time() - cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--products", type=int, default=16_000)
    parser.add_argument("--work", default=DEFAULT_WORK)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--store", help="an existing RocksDB store of the dataset, opened as it is")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    path, lines = dataset(args.work, args.products)
    print(f"{path}: {lines:,} triples; load average {os.getloadavg()[0]:.2f}", flush=True)
    memory = quarndb.Store()
    memory.load(path)
    store_dir = args.store
    if store_dir is None:
        store_dir = fresh(os.path.join(args.work, "shacl-rocks"))
        quarndb.Store(store_dir).load(path)
    rocks = quarndb.Store(store_dir)
    stores = (("memory", memory), ("RocksDB", rocks))
    print(f"{'engine':8} {'store':8} {'wall':>8} {'CPU':>8}  violations", flush=True)
    for engine in ("adapted", "native"):
        reports = {name: timed(store, engine)[0] for name, store in stores}
        if reports["RocksDB"] != reports["memory"]:
            sys.exit(f"{engine}: {reports['RocksDB']} on RocksDB, {reports['memory']} in memory")
        figures = {name: ([], []) for name, _ in stores}
        for _ in range(args.runs):
            for name, store in stores:
                report, wall, cpu = timed(store, engine)
                if report != reports["memory"]:
                    sys.exit(f"{engine} on {name}: {report} differs from {reports['memory']}")
                figures[name][0].append(wall)
                figures[name][1].append(cpu)
        medians = {name: (statistics.median(w), statistics.median(c))
                   for name, (w, c) in figures.items()}
        for name, (wall, cpu) in medians.items():
            print(f"{engine:8} {name:8} {wall:7.2f}s {cpu:7.2f}s  {reports[name]['violations']:,}")
        (mw, mc), (rw, rc) = medians["memory"], medians["RocksDB"]
        print(f"{engine:8} RocksDB/memory: wall {rw / mw:.2f}x, CPU {rc / mc:.2f}x", flush=True)


if __name__ == "__main__":
    main()
