#!/usr/bin/env python3
"""Both SHACL engines on both stores, on one CPU and on every CPU, side by side in one run.

  python3 bench/shacl/cpus_side_by_side.py [--products 16000] [--work build/scratch/side_by_side]
                                           [--runs 3] [--baseline PYTHON]

1. Generates the shop-like dataset of bench/workload (16,000 products: about 1 million triples)
   into the work folder, or reuses it (the one bench/side_by_side.py and
   bench/shacl_side_by_side.py make), and loads it once into a RocksDB store there.
2. For each engine, store (memory: loaded anew; RocksDB: the store reopened) and CPU set (one CPU:
   `taskset -c 0`; every CPU the process may use), a child process validates
   bench/workload/shapes.ttl once unmeasured and --runs times measured: the median wall and process
   CPU time (every thread), and the peak resident memory of the validations (the high-water mark
   reset just before them, so the store's own load does not hide it), with the growth over the
   resident memory before them.
3. With --baseline, the interpreter of another build (its own venv's python, quarndb importable)
   runs the same children first, so that the two builds are compared in one run, pinned and not.

Every child's report must be the same. The machine may be shared: the load average is printed
before and after; compare figures taken in one run."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

SHAPES = os.path.join(os.path.dirname(HERE), "workload", "shapes.ttl")


def vm_status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def child(args):
    import quarndb

    store = quarndb.Store(args.rocks) if args.store == "rocks" else quarndb.Store()
    if args.store == "memory":
        store.load(args.data)
    store.validate(SHAPES, engine=args.engine)  # unmeasured: caches, page cache, allocator
    walls, cpus, peaks, growths, reports = [], [], [], [], []
    for _ in range(args.runs):
        before = vm_status("VmRSS")
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # resets the high-water mark to the present resident memory
        wall, cpu = time.perf_counter(), time.process_time()
        report = store.validate(SHAPES, engine=args.engine)
        walls.append(time.perf_counter() - wall)
        cpus.append(time.process_time() - cpu)
        peak = vm_status("VmHWM")
        peaks.append(peak)
        growths.append(peak - before)
        reports.append(report)
    if any(r != reports[0] for r in reports):
        sys.exit(f"the reports differ between runs: {reports}")
    print(json.dumps({"wall": statistics.median(walls), "cpu": statistics.median(cpus),
                      "peak": max(peaks), "growth": max(growths), "report": reports[0]}))


def measure(python, engine, store, pinned, data, rocks, runs):
    command = [python, os.path.abspath(__file__), "--child", "--engine", engine, "--store", store,
               "--data", data, "--rocks", rocks, "--runs", str(runs)]
    if pinned:
        command = ["taskset", "-c", "0"] + command
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--products", type=int, default=16_000)
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--baseline", help="the python of another build, measured first")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--engine", help=argparse.SUPPRESS)
    parser.add_argument("--store", help=argparse.SUPPRESS)
    parser.add_argument("--data", help=argparse.SUPPRESS)
    parser.add_argument("--rocks", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)

    import quarndb
    from side_by_side import DEFAULT_WORK, dataset, fresh

    work = args.work or DEFAULT_WORK
    os.makedirs(work, exist_ok=True)
    data, lines = dataset(work, args.products)
    rocks = os.path.join(work, "shacl-cpus-rocks")
    marker = os.path.join(rocks, ".loaded-from")
    if not os.path.exists(marker) or open(marker).read() != data:
        fresh(rocks)
        quarndb.Store(rocks).load(data)
        with open(marker, "w") as f:
            f.write(data)
    cpus = len(os.sched_getaffinity(0))
    print(f"{data}: {lines:,} triples; {cpus} CPUs; {args.runs} measured runs per cell (median); "
          f"load average {os.getloadavg()[0]:.2f}", flush=True)

    builds = [("this", sys.executable)]
    if args.baseline:
        builds.insert(0, ("baseline", args.baseline))
    header = f"{'engine':8} {'store':7} {'build':9} {'CPUs':>4} {'wall':>7} {'CPU':>7} {'peak RSS':>9} {'growth':>8}"
    print(header, flush=True)
    figures = {}
    expected = None
    for engine in ("native", "adapted"):
        for store in ("memory", "rocks"):
            for build, python in builds:
                for pinned in (True, False):
                    f = measure(python, engine, store, pinned, data, rocks, args.runs)
                    if expected is None:
                        expected = {}
                    if expected.setdefault(engine, f["report"]) != f["report"]:
                        sys.exit(f"{engine} {store} {build}: {f['report']} differs from {expected[engine]}")
                    figures[(engine, store, build, pinned)] = f
                    print(f"{engine:8} {store:7} {build:9} {1 if pinned else cpus:>4} "
                          f"{f['wall']:6.2f}s {f['cpu']:6.2f}s {f['peak'] / 2**20:7.0f}Mi "
                          f"{f['growth'] / 2**20:6.0f}Mi", flush=True)
    print()
    print("speed-up of every CPU over one, and this build against the baseline:")
    for engine in ("native", "adapted"):
        for store in ("memory", "rocks"):
            one, every = figures[(engine, store, "this", True)], figures[(engine, store, "this", False)]
            line = f"{engine:8} {store:7} every/one CPU: {one['wall'] / every['wall']:.2f}x"
            if args.baseline:
                base = figures[(engine, store, "baseline", True)]
                base_all = figures[(engine, store, "baseline", False)]
                line += (f"; one CPU this/baseline: wall {one['wall'] / base['wall']:.2f}x, "
                         f"CPU {one['cpu'] / base['cpu']:.2f}x; peak RSS this (every CPU)/baseline: "
                         f"{every['peak'] / base_all['peak']:.2f}x")
            print(line)
    print(f"violations: " + ", ".join(f"{e} {r['violations']:,}" for e, r in expected.items()))
    print(f"load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
