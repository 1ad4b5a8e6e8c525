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
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

SHAPES = os.path.join(os.path.dirname(HERE), "workload", "shapes.ttl")


def threads():
    return set(os.listdir("/proc/self/task"))


def child(args):
    import quarndb

    validating = False

    def on_sigint(signum, frame):
        if validating:
            raise KeyboardInterrupt

    signal.signal(signal.SIGINT, on_sigint)
    store = quarndb.Store(args.rocks) if args.store == "rocks" else quarndb.Store()
    if args.store == "memory":
        store.load(args.data)
    report = store.validate(SHAPES, engine=args.engine)  # the first, longer than the next
    start = time.monotonic()
    store.validate(SHAPES, engine=args.engine)
    print(json.dumps({"length": time.monotonic() - start, "report": report}), flush=True)
    before = threads()
    for line in sys.stdin:
        if line.strip() != "go":
            break
        answer = {}
        validating = True
        print(json.dumps({"start": time.monotonic()}), flush=True)
        try:
            store.validate(SHAPES, engine=args.engine)
        except KeyboardInterrupt:
            answer["caught"] = time.monotonic()
        finally:
            validating = False
        # The threads a validation starts are joined before it returns.
        answer["left"] = len(threads() - before)
        print(json.dumps(answer), flush=True)


def read_answer(process):
    line = process.stdout.readline()
    if not line:
        sys.exit("the child failed (its errors are above)")
    return json.loads(line)


def cell(engine, store, pinned, data, rocks, signals, draw, each):
    command = [sys.executable, os.path.abspath(__file__), "--child", "--engine", engine,
               "--store", store, "--data", data, "--rocks", rocks]
    if pinned:
        command = ["taskset", "-c", "0"] + command
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = read_answer(process)
    length = first["length"]
    latencies, missed, left = [], 0, 0
    while len(latencies) < signals:
        process.stdin.write("go\n")
        process.stdin.flush()
        started = read_answer(process)["start"]
        wait = started + draw.uniform(0.0, length) - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        sent = time.monotonic()
        os.kill(process.pid, signal.SIGINT)  # taskset runs the child in its own process
        answer = read_answer(process)
        left = max(left, answer["left"])
        if "caught" in answer:
            latencies.append(answer["caught"] - sent)
            if each:
                print(f"  signal {sent - started:.3f}s into the validation: {latencies[-1]:.3f}s",
                      file=sys.stderr, flush=True)
        else:
            missed += 1
    process.stdin.close()
    process.wait()
    return {"length": length, "latencies": latencies, "missed": missed, "left": left,
            "report": first["report"]}


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--products", type=int, default=16_000)
    parser.add_argument("--work", default=None)
    parser.add_argument("--signals", type=int, default=30)
    parser.add_argument("--engines", default="native,adapted")
    parser.add_argument("--stores", default="memory,rocks")
    parser.add_argument("--cpus", default="one,every")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--each", action="store_true", help="every latency on stderr")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--engine", help=argparse.SUPPRESS)
    parser.add_argument("--store", help=argparse.SUPPRESS)
    parser.add_argument("--data", help=argparse.SUPPRESS)
    parser.add_argument("--rocks", help=argparse.SUPPRESS)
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
          f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}", flush=True)
    print(f"{'engine':8} {'store':7} {'CPUs':>4} {'length':>7} {'median':>7} {'p95':>7} "
          f"{'max':>7} {'missed':>6} {'left':>4}", flush=True)
    draw = random.Random(args.seed)
    worst = 0.0
    for engine in args.engines.split(","):
        for store in args.stores.split(","):
            for which in args.cpus.split(","):
                pinned = which == "one"
                f = cell(engine, store, pinned, data, rocks, args.signals, draw, args.each)
                lat = f["latencies"]
                worst = max(worst, max(lat))
                print(f"{engine:8} {store:7} {1 if pinned else cpus:>4} {f['length']:6.2f}s "
                      f"{statistics.median(lat):6.3f}s {percentile(lat, 0.95):6.3f}s "
                      f"{max(lat):6.3f}s {f['missed']:>6} {f['left']:>4}", flush=True)
    print(f"worst latency {worst:.3f}s; load average "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
