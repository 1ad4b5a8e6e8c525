#!/usr/bin/env python3
"""Both SHACL engines on both stores, on one CPU and on every CPU, side by side in one run, from a
few dozen triples to a million.

  python3 bench/shacl/cpus_side_by_side.py [--sizes 50,200,498,1000,2000,5000,500000,1000000]
                                           [--work build/scratch/side_by_side]
                                           [--runs 3] [--small-runs 40] [--baseline PYTHON]
  python3 bench/shacl/cpus_side_by_side.py --repeat 10000 [--sizes 50] [--work ...]

1. For each size, the shop-like dataset of bench/workload (50: the generator's first 50 triples
   for one product, types, features, producer, vendor and reviewer first; 200 to 2,000: the
   first lines of the 80 products' file; 5,000: 80 products;
   500,000: 8,000; 1,000,000: 16,000, the workload's million) is generated into the work folder
   or reused (bench/side_by_side.py and bench/shacl_side_by_side.py make the same files), and
   loaded once into a RocksDB store there.
2. For each size, engine, store (memory: loaded anew; RocksDB: the store reopened) and build, a
   child process validates bench/workload/shapes.ttl once unmeasured on each CPU set and then
   measured, --runs times (--small-runs times below 100,000 triples, whose runs take
   milliseconds) on each, alternating: on one CPU (the calling thread pinned to the first CPU the
   process may use; the threads a validation starts inherit that) and on every CPU the process
   may use. Both sets so meet the same process, caches and moment of a shared machine, and
   all/one tells the threads' gain or cost, not the noise between two processes. For each set:
   the median wall and process CPU time (every thread), and the peak resident memory of the
   validations (the high-water mark reset just before each, so the store's own load does not
   hide it), with the growth over the resident memory before them; then the threads one more
   validation on every CPU starts.
3. With --baseline, the interpreter of another build (its own venv's python, quarndb importable)
   runs the same children first, so that the two builds are compared in one run.

With --repeat N, each size's cell is instead validated N times on one store per engine and store
(every CPU): the median time of the first and of the last 100 validations and the dictionary's
size before and after, so that a validation that leaves something behind for the next one to
pay for shows as a growing time or dictionary.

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

# Triples: the generator's products, and the lines kept of its output (None: all).
SIZES = {50: (1, 50), 200: (80, 200), 498: (80, 498), 1_000: (80, 1_000), 2_000: (80, 2_000),
         5_000: (80, None), 500_000: (8_000, None), 1_000_000: (16_000, None)}
# Sizes below this take --small-runs measured runs.
SMALL = 100_000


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
    if args.repeat:
        return repeat(store, args)
    every = os.sched_getaffinity(0)
    sets = {"one": {min(every)}, "all": every}
    figures = {}
    for name, cpus in sets.items():  # unmeasured: caches, page cache, allocator
        os.sched_setaffinity(0, cpus)
        store.validate(SHAPES, engine=args.engine)
        figures[name] = {"walls": [], "cpus": [], "peaks": [], "growths": [], "reports": []}
    for run in range(args.runs):
        # Each set goes first in every other run.
        for name in sorted(sets, reverse=run % 2 == 1):
            os.sched_setaffinity(0, sets[name])
            f = figures[name]
            before = vm_status("VmRSS")
            with open("/proc/self/clear_refs", "w") as refs:
                refs.write("5")  # resets the high-water mark to the present resident memory
            wall, cpu = time.perf_counter(), time.process_time()
            report = store.validate(SHAPES, engine=args.engine)
            f["walls"].append(time.perf_counter() - wall)
            f["cpus"].append(time.process_time() - cpu)
            peak = vm_status("VmHWM")
            f["peaks"].append(peak)
            f["growths"].append(peak - before)
            f["reports"].append(report)
    os.sched_setaffinity(0, every)
    out = {}
    for name, f in figures.items():
        if any(r != f["reports"][0] for r in f["reports"]):
            sys.exit(f"the reports differ between runs: {f['reports']}")
        out[name] = {"wall": statistics.median(f["walls"]), "cpu": statistics.median(f["cpus"]),
                     "peak": max(f["peaks"]), "growth": max(f["growths"]), "report": f["reports"][0]}
    if out["one"]["report"] != out["all"]["report"]:
        sys.exit(f"the reports differ between one CPU and every CPU: {out}")
    out["all"]["threads"] = threads_started(lambda: store.validate(SHAPES, engine=args.engine))
    print(json.dumps(out))


def threads_started(action):
    """The threads that appear in /proc/self/task while action() runs once more, unmeasured
    (RocksDB's pool threads left out)."""
    import threading

    before = set(os.listdir("/proc/self/task"))
    seen, done = set(), threading.Event()

    def watch():
        while not done.is_set():
            seen.update(os.listdir("/proc/self/task"))

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        action()
    finally:
        done.set()
        watcher.join()
    started = seen - before - {str(watcher.native_id)}

    def name(task):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                return comm.read().strip()
        except OSError:
            return ""
    return len([task for task in started if not name(task).startswith("rocksdb:")])


def repeat(store, args):
    """The cell validated args.repeat times on one store: first and last 100 medians."""
    size = store.dictionary_size
    walls, reports = [], set()
    for _ in range(args.repeat):
        wall = time.perf_counter()
        reports.add(json.dumps(store.validate(SHAPES, engine=args.engine), sort_keys=True))
        walls.append(time.perf_counter() - wall)
    if len(reports) != 1:
        sys.exit(f"the reports differ between runs: {reports}")
    print(json.dumps({"first": statistics.median(walls[:100]), "last": statistics.median(walls[-100:]),
                      "size before": size, "size after": store.dictionary_size,
                      "report": json.loads(reports.pop())}))


def size_data(work, size):
    """The dataset of a size (SIZES) and its number of triples."""
    from side_by_side import dataset

    products, kept = SIZES[size]
    path, lines = dataset(work, products)
    if kept is None:
        return path, lines
    cut = os.path.join(work, f"bsbm-{products}-first{kept}.nt")
    if not os.path.exists(cut):
        with open(path, encoding="utf-8") as source, open(cut + ".part", "w", encoding="utf-8") as out:
            for _, line in zip(range(kept), source):
                out.write(line)
        os.replace(cut + ".part", cut)
    return cut, min(kept, lines)


def rocks_store(work, size, data):
    """A RocksDB store of a size's dataset, loaded once and reused while the dataset is the same."""
    from side_by_side import loaded_rocks

    return loaded_rocks(work, data, "shacl-cpus-rocks" if size == 1_000_000 else f"shacl-cpus-rocks-{size}")


def duration(seconds):
    return f"{seconds * 1e3:8.2f}ms" if seconds < 1 else f"{seconds:9.2f}s"


def measure(python, engine, store, data, rocks, runs, repeat=0):
    command = [python, os.path.abspath(__file__), "--child", "--engine", engine, "--store", store,
               "--data", data, "--rocks", rocks, "--runs", str(runs), "--repeat", str(repeat)]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)),
                        help="triples, comma-separated: any of " + ", ".join(map(str, SIZES)))
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--small-runs", type=int, default=40)
    parser.add_argument("--baseline", help="the python of another build, measured first")
    parser.add_argument("--repeat", type=int, default=0,
                        help="validate each cell this many times on one store instead")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--engine", help=argparse.SUPPRESS)
    parser.add_argument("--store", help=argparse.SUPPRESS)
    parser.add_argument("--data", help=argparse.SUPPRESS)
    parser.add_argument("--rocks", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)

    from side_by_side import DEFAULT_WORK

    sizes = [int(size) for size in args.sizes.split(",")]
    if any(size not in SIZES for size in sizes):
        parser.error(f"--sizes takes sizes of {', '.join(map(str, SIZES))}")
    work = args.work or DEFAULT_WORK
    os.makedirs(work, exist_ok=True)
    if args.repeat:
        return main_repeat(args, sizes, work)
    cpus = len(os.sched_getaffinity(0))
    print(f"{cpus} CPUs; {args.small_runs} measured runs per cell below {SMALL:,} triples, "
          f"{args.runs} from there (median); load average {os.getloadavg()[0]:.2f}", flush=True)

    builds = [("this", sys.executable)]
    if args.baseline:
        builds.insert(0, ("baseline", args.baseline))
    header = (f"{'triples':>9} {'engine':8} {'store':7} {'build':9} {'CPUs':>4} {'wall':>10} "
              f"{'CPU':>10} {'peak RSS':>9} {'growth':>8} {'threads':>7}")
    figures = {}
    violations = {}
    for size in sizes:
        data, lines = size_data(work, size)
        rocks = rocks_store(work, size, data)
        runs = args.small_runs if size < SMALL else args.runs
        print(f"\n{data}: {lines:,} triples; load average {os.getloadavg()[0]:.2f}", flush=True)
        print(header, flush=True)
        expected = {}
        for engine in ("native", "adapted"):
            for store in ("memory", "rocks"):
                for build, python in builds:
                    both = measure(python, engine, store, data, rocks, runs)
                    for pinned in (True, False):
                        f = both["one" if pinned else "all"]
                        if expected.setdefault(engine, f["report"]) != f["report"]:
                            sys.exit(f"{size} {engine} {store} {build}: {f['report']} differs from "
                                     f"{expected[engine]}")
                        figures[(size, engine, store, build, pinned)] = f
                        print(f"{lines:9,} {engine:8} {store:7} {build:9} {1 if pinned else cpus:>4} "
                              f"{duration(f['wall'])} {duration(f['cpu'])} "
                              f"{f['peak'] / 2**20:7.0f}Mi {f['growth'] / 2**20:6.0f}Mi "
                              f"{f.get('threads', ''):>7}", flush=True)
        violations[size] = expected

    print()
    print("wall time of every CPU over one CPU (below 1: every CPU is faster), the wall time on one "
          "CPU and the threads a validation on every CPU starts"
          + (", the baseline and this build:" if args.baseline else ":"))
    for size in sizes:
        for engine in ("native", "adapted"):
            for store in ("memory", "rocks"):
                line = f"{size:9,} {engine:8} {store:7}"
                for build, _ in builds:
                    one = figures[(size, engine, store, build, True)]
                    every = figures[(size, engine, store, build, False)]
                    line += (f"  {build}: {every['wall'] / one['wall']:5.2f}x "
                             f"(speed-up {one['wall'] / every['wall']:5.2f}x, one CPU "
                             f"{duration(one['wall']).strip()}, {every.get('threads', '?')} threads)")
                print(line)
    for size in sizes:
        print(f"violations at {size:,}: "
              + ", ".join(f"{e} {r['violations']:,}" for e, r in violations[size].items()))
    print(f"load average {os.getloadavg()[0]:.2f}")


def main_repeat(args, sizes, work):
    print(f"{args.repeat:,} validations per cell on one store; medians of the first and last 100; "
          f"load average {os.getloadavg()[0]:.2f}", flush=True)
    print(f"{'triples':>9} {'engine':8} {'store':7} {'first 100':>10} {'last 100':>10} {'last/first':>10} "
          f"{'dictionary before':>17} {'after':>9}", flush=True)
    for size in sizes:
        data, lines = size_data(work, size)
        rocks = rocks_store(work, size, data)
        for engine in ("native", "adapted"):
            for store in ("memory", "rocks"):
                f = measure(sys.executable, engine, store, data, rocks, 0, args.repeat)
                print(f"{lines:9,} {engine:8} {store:7} {duration(f['first'])} {duration(f['last'])} "
                      f"{f['last'] / f['first']:9.2f}x {f['size before']:17,} {f['size after']:9,}",
                      flush=True)
    print(f"load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
