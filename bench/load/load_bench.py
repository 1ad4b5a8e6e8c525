#!/usr/bin/env python3
"""Whole-system figures of loading and updating, through the public Python API.

  python3 bench/load/load_bench.py [--triples N] [--keep FILE]

1. Store.load of a generated N-Triples file of N triples (default 10,000,000) into a memory
   store: quads per second (the floor is 400,000 per second).
2. An update mix on the loaded store: INSERT DATA of 10 triples, then a DELETE/INSERT WHERE
   that rewrites one subject's value, alternately: requests per second of each kind.

The data is the shop-like workload of the benchmark generator (bench/workload); quarndb must be
importable (after `make build`)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import quarndb

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "workload", "gen_bsbm_like.py")
TRIPLES_PER_PRODUCT = 62.5
EX = "http://bench.example.org/"


def generate(triples, path):
    products = max(1, int(triples / TRIPLES_PER_PRODUCT))
    subprocess.run([sys.executable, GENERATOR, str(products), path], check=True)
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def bench_load(path, lines):
    with quarndb.Store() as store:
        start = time.perf_counter()
        count = store.load(path)
        seconds = time.perf_counter() - start
        print(f"load: {lines} lines, {count} new quads in {seconds:.2f} s: "
              f"{count / seconds:,.0f} quads/s")
        bench_updates(store)


def bench_updates(store, rounds=2000):
    insert_time = rewrite_time = 0.0
    for i in range(rounds):
        triples = " ".join(f"<{EX}s{i}> <{EX}p{k}> {k} ." for k in range(10))
        start = time.perf_counter()
        store.update(f"INSERT DATA {{ {triples} }}")
        insert_time += time.perf_counter() - start
        start = time.perf_counter()
        store.update(f"DELETE {{ <{EX}s{i}> <{EX}p0> ?v }} INSERT {{ <{EX}s{i}> <{EX}p0> ?w }} "
                     f"WHERE {{ <{EX}s{i}> <{EX}p0> ?v BIND(?v + 1 AS ?w) }}")
        rewrite_time += time.perf_counter() - start
    print(f"updates on {len(store):,} quads: INSERT DATA (10 triples) {rounds / insert_time:,.0f}/s, "
          f"DELETE/INSERT WHERE {rounds / rewrite_time:,.0f}/s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--triples", type=int, default=10_000_000)
    parser.add_argument("--keep", help="generate into (or reuse) this file")
    args = parser.parse_args()
    path = args.keep or tempfile.mktemp(suffix=".nt")
    try:
        if args.keep and os.path.exists(path):
            with open(path, "rb") as f:
                lines = sum(1 for _ in f)
        else:
            lines = generate(args.triples, path)
        bench_load(path, lines)
    finally:
        if not args.keep and os.path.exists(path):
            os.unlink(path)


if __name__ == "__main__":
    main()
