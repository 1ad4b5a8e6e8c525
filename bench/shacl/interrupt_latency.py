#!/usr/bin/env python3
"""Ctrl-C during a validation: the seconds from a SIGINT, sent by another process at a random
moment of the validation, to the KeyboardInterrupt in the validating process. Both engines, both
stores, on one CPU and on every CPU; per cell the median, the 95th percentile and the maximum.

  python3 bench/shacl/interrupt_latency.py [--products 16000] [--work build/scratch/side_by_side]
                                           [--signals 30] [--engines native,adapted]
                                           [--stores memory,rocks] [--cpus one,every]

1. Generates the shop-like dataset of bench/workload (16,000 products: about 1 million triples)
   into the work folder, or reuses it (the one bench/side_by_side.py makes), and loads it once
   into a RocksDB store there.
2. Per cell a child process (one CPU: `taskset -c 0`) opens the store (memory: loaded anew;
   RocksDB: reopened) and validates bench/workload/shapes.ttl once whole, which gives the
   validation's length. Then, --signals times, it starts a validation and this process sends it
   SIGINT at a moment drawn evenly from the validation's length (every phase: the shapes' load,
   the model copy, the checks, the results). The child's SIGINT handler raises only while a
   validation runs; one that ended before its signal is not counted and is drawn again. Both
   processes read the one monotonic clock. After each interrupted validation the child checks
   that no thread it started is left.

The machine may be shared: the load average is printed before and after; a loaded machine
delays every cell, most the one-CPU ones (the child waits for its CPU)."""
import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from interrupt_timing import HEADER, common_parser, load_average, measure, row, serve  # noqa: E402

SHAPES = os.path.join(os.path.dirname(HERE), "workload", "shapes.ttl")


def child(args):
    import quarndb

    store = quarndb.Store(args.rocks) if args.store == "rocks" else quarndb.Store()
    if args.store == "memory":
        store.load(args.data)
    serve(lambda: store.validate(SHAPES, engine=args.engine))


def main():
    parser = common_parser(__doc__)
    parser.add_argument("--products", type=int, default=16_000)
    parser.add_argument("--engines", default="native,adapted")
    parser.add_argument("--cpus", default="one,every")
    parser.add_argument("--engine", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)

    from side_by_side import DEFAULT_WORK, dataset, loaded_rocks

    work = args.work or DEFAULT_WORK
    os.makedirs(work, exist_ok=True)
    data, lines = dataset(work, args.products)
    rocks = loaded_rocks(work, data, "shacl-interrupt-rocks") if "rocks" in args.stores else ""
    cpus = len(os.sched_getaffinity(0))
    print(f"{data}: {lines:,} triples; {cpus} CPUs; {args.signals} signals per cell; "
          f"load average {load_average()}", flush=True)
    print(f"{'engine':8} {'store':7} {'CPUs':>4} {HEADER}", flush=True)
    draw = random.Random(args.seed)
    worst = 0.0
    for engine in args.engines.split(","):
        for store in args.stores.split(","):
            for which in args.cpus.split(","):
                pinned = which == "one"
                command = [sys.executable, os.path.abspath(__file__), "--child", "--engine", engine,
                           "--store", store, "--data", data, "--rocks", rocks]
                if pinned:
                    command = ["taskset", "-c", "0"] + command
                result = measure(command, args.signals, draw, args.each)
                worst = max(worst, max(result["latencies"]))
                print(f"{engine:8} {store:7} {1 if pinned else cpus:>4} {row(result)}", flush=True)
    print(f"worst latency {worst:.3f}s; load average {load_average()}")


if __name__ == "__main__":
    main()
