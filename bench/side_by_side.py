#!/usr/bin/env python3
"""The twelve workload queries on a memory store and a RocksDB store over the same file, side by side.

  python3 bench/side_by_side.py [--products 16000] [--work build/scratch/side_by_side] [--runs 10]
                                [--query-store plain|bulk] [--no-bulk] [--reuse]
  python3 bench/side_by_side.py --products 160000 --growth-from 16000 [--rounds 3]
                                [--baseline DIR] [--with-memory] [--first-runs] [--work ...]
                                [--reuse]

1. Generates the shop-like dataset of bench/workload (16,000 products: about 1 million triples) into
   the work folder, or reuses it when it is already there.
2. Loads it into a memory store, into a RocksDB store without bulk (the plain write path) and, unless
   --no-bulk, into a second RocksDB store with bulk=True: wall time, process CPU time (all threads,
   RocksDB's background work included) and triples/s of each.
3. Runs q01 ... q12 on the memory store right after its load, and on the RocksDB store chosen by
   --query-store after reopening it, in two modes:
   - varied constants (run first, so that no answer of the repeated text is held yet): six
     variants of each query with other constants (products, types, features, reviews, bounds,
     a regex prefix; q10 names no constant, so its variants differ in their LIMIT), each run
     once; the median of the six;
   - repeated text: cold is the first run, warm the median of the next --runs runs.
   Prints per query the times of both modes, the RocksDB/memory ratios and the row counts, and
   checks that both stores give the same rows (as sorted N-Triples forms), variant by variant.
4. Prints the first query after the memory load against its warm time.

--reuse queries the RocksDB stores that an earlier run left in the work folder instead of
loading them again.

With --growth-from SMALL, the RocksDB store alone, at two sizes (SMALL products and --products):
1. Bulk-loads both datasets, each in a process of its own: wall time and peak resident memory.
2. Queries each store in fresh processes (--rounds of them, alternating the sizes), each a warm
   process: the twelve queries' own texts once first, then the varied constants in the fixed
   order q01 ... q12 (each query's variants after the other queries' reads), then, for q06, q10
   and q11, the other eleven queries once and the query's variants again ("after others"),
   then those variants once more at once ("warm"). Per query: the median of the six variants
   (the median over the rounds), the growth from the small to the large store, the block-cache
   and term-cache hit rates of the varied run, and the after-others/warm ratio; per store the
   resident memory after the run beside the cache sizes.
3. --baseline DIR runs the same processes with the quarndb found in DIR (another build, such
   as the code before a change) on the same stores, each round beside this build's, and prints
   both builds' figures and the rows of both compared.
4. --with-memory runs the same process once per size on a memory store loaded from the file
   ("mem" columns): the part of the growth that is the evaluator's own, with no store read.
5. --first-runs runs, per size and round, one more process on the RocksDB store (and on the
   --baseline build) and one on a memory store loaded from the file, taking turns, each doing
   two rounds of: the twelve texts three times, then every variant once in the fixed order
   q01 v1 ... q12 v6. Per variant and round, the median over the processes of each store's
   single run, the same history before it on both; a variant is flagged where the RocksDB
   time is above 8x the memory store's plus 3 ms (a first run paying for more than its
   answer).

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


# Per query, the constants its variants replace: (text in the query, its six replacements).
# Every constant exists at 16,000 products and above (types below 160, features below 1,600,
# products below 16,000, reviews below 32,000).
VARIANTS = {
    "q01": [("i:ProductType3 ", [f"i:ProductType{n} " for n in (5, 8, 13, 21, 34, 55)]),
            ("?value1 > 100", [f"?value1 > {n}" for n in (120, 90, 150, 60, 200, 110)])],
    "q02": [("i:Product77 ", [f"i:Product{n} " for n in (101, 1234, 2718, 4321, 8642, 15001)])],
    "q03": [("i:ProductType2 ", [f"i:ProductType{n} " for n in (6, 9, 14, 22, 35, 57)]),
            ("i:ProductFeature5 ", [f"i:ProductFeature{n} " for n in (17, 99, 250, 777, 1024, 1500)]),
            ("?p1 > 50", [f"?p1 > {n}" for n in (40, 70, 30, 90, 60, 45)])],
    "q04": [("i:ProductType4 ", [f"i:ProductType{n} " for n in (7, 10, 15, 23, 36, 58)]),
            ("i:ProductType5 ", [f"i:ProductType{n} " for n in (11, 12, 16, 24, 37, 59)]),
            ("?p1 > 300", [f"?p1 > {n}" for n in (250, 350, 400, 200, 320, 280)]),
            ("?p2 > 500", [f"?p2 > {n}" for n in (450, 550, 600, 400, 520, 480)])],
    "q05": [("i:Product99 ", [f"i:Product{n} " for n in (211, 1999, 3141, 5555, 9001, 14000)])],
    "q06": [('"^ab"', [f'"^{p}"' for p in ("ac", "bo", "de", "ka", "mu", "so")])],
    "q07": [("i:Product123 ", [f"i:Product{n} " for n in (321, 2024, 4096, 7777, 11111, 15500)])],
    "q08": [("i:Product321 ", [f"i:Product{n} " for n in (123, 1717, 3030, 6006, 10010, 13579)]),
            ('"2026-06-01T00:00:00Z"', [f'"2026-{m:02d}-15T00:00:00Z"' for m in (3, 5, 7, 8, 4, 9)])],
    "q09": [("i:Review17 ", [f"i:Review{n} " for n in (42, 2500, 9999, 17171, 25000, 31000)])],
    "q10": [("LIMIT 10", [f"LIMIT {n}" for n in (8, 9, 11, 12, 13, 15)])],
    "q11": [("i:ProductType1 ", [f"i:ProductType{n} " for n in (2, 3, 4, 5, 6, 7)])],
    "q12": [("i:Product555 ", [f"i:Product{n} " for n in (666, 2345, 4567, 8765, 12345, 15999)])],
}


def variants(name, text):
    """The six variant texts of a query."""
    replacements = VARIANTS[name]
    out = []
    for k in range(len(replacements[0][1])):
        variant = text
        for old, new in replacements:
            if old not in variant:
                raise SystemExit(f"{name}: {old!r} is not in the query text")
            variant = variant.replace(old, new[k])
        out.append(variant)
    return out


def run_varied(store):
    """name -> (median ms over the variants, [rows of each variant])."""
    figures = {}
    for name, text in queries():
        times, answers = [], []
        for variant in variants(name, text):
            start = time.perf_counter()
            answer = store.query(variant)
            times.append((time.perf_counter() - start) * 1000)
            answers.append(comparable(answer))
        figures[name] = (statistics.median(times), answers)
    return figures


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

# The queries whose variants are run again after the other eleven, and then at once.
EVICTED = ("q06", "q10", "q11")


def cache_counters():
    """The process's cache counters, or None from a build that does not count."""
    counters = getattr(quarndb._quarndb, "_cache_counters", None)
    return counters() if counters else None


def hit_rate(before, after, kind):
    if before is None:
        return None
    hits = after[f"{kind}_hits"] - before[f"{kind}_hits"]
    misses = after[f"{kind}_misses"] - before[f"{kind}_misses"]
    return hits / (hits + misses) if hits + misses else None


def resident_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def timed_variants(store, texts):
    """Median ms of the texts, each run once, and their answers."""
    times, answers = [], []
    for text in texts:
        start = time.perf_counter()
        answer = store.query(text)
        times.append((time.perf_counter() - start) * 1000)
        answers.append(comparable(answer))
    return statistics.median(times), answers


def measure(path, source=None):
    """One warm process on the store at `path`, or on a memory store holding the file `source`:
    the figures of --growth-from, as JSON on stdout."""
    import json
    texts = dict(queries())
    figures = {}
    if source:
        store = quarndb.Store()
        store.load(source)
    else:
        store = quarndb.Store(path)
    with store:
        for text in texts.values():
            store.query(text)
        for name, text in texts.items():
            before = cache_counters()
            median, answers = timed_variants(store, variants(name, text))
            after = cache_counters()
            figures[name] = {"varied": median, "rows": answers,
                             "block_hit": hit_rate(before, after, "block"),
                             "row_hit": hit_rate(before, after, "row")}
        for name in EVICTED:
            for other, text in texts.items():
                if other != name:
                    store.query(variants(other, text)[0])
            figures[name]["after_others"], _ = timed_variants(store, variants(name, texts[name]))
            figures[name]["warm"], _ = timed_variants(store, variants(name, texts[name]))
        caches = cache_counters()
        rss = resident_bytes()
    json.dump({"queries": figures, "rss": rss, "caches": caches}, sys.stdout)


# The rounds of a --first-runs process, and how often the twelve texts run before each.
FIRST_RUN_ROUNDS = 2
TEXT_RUNS = 3


def first_runs(path, source=None):
    """One process of --first-runs on the store at `path`, or on a memory store holding the file
    `source`: per round, query and variant, the ms of the variant's single run, as JSON."""
    import json
    texts = dict(queries())
    if source:
        store = quarndb.Store()
        store.load(source)
    else:
        store = quarndb.Store(path)
    rounds = []
    with store:
        for _ in range(FIRST_RUN_ROUNDS):
            for _ in range(TEXT_RUNS):
                for text in texts.values():
                    store.query(text)
            figures = {}
            for name, text in texts.items():
                figures[name] = []
                for variant in variants(name, text):
                    start = time.perf_counter()
                    store.query(variant)
                    figures[name].append((time.perf_counter() - start) * 1000)
            rounds.append(figures)
    json.dump({"rounds": rounds, "rss": resident_bytes()}, sys.stdout)


def flagged(rocks_ms, memory_ms):
    """A first run of the RocksDB store far off the memory store's with the same history."""
    return rocks_ms > 8 * memory_ms + 3


def first_run_table(args, sizes, stores, builds):
    """--first-runs: the processes, taking turns, and the table per variant."""
    import json
    runs = {}
    for _ in range(args.rounds):
        for products in sizes:
            for build, python_path in builds.items():
                out, _ = child(python_path, "--measure", stores[products], "--first-run-process")
                runs.setdefault((build, products), []).append(json.loads(out)["rounds"])
            out, _ = child(None, "--measure", "", "--memory-source",
                           dataset(args.work, products)[0], "--first-run-process")
            runs.setdefault(("mem", products), []).append(json.loads(out)["rounds"])
    print(f"load average {os.getloadavg()[0]:.1f} after the first runs")

    def median(build, products, r, name, k):
        return statistics.median(p[r][name][k] for p in runs[build, products])

    names = [name for name, _ in queries()]
    flags = []
    for products in sizes:
        print(f"\nfirst runs, {products:,} products: ms of each variant's single run after the "
              f"texts x{TEXT_RUNS} and the variants before it, median of {args.rounds} processes; "
              f"* = RocksDB above 8x mem + 3 ms")
        header = f"{'query':6} {'var':>3}"
        for r in range(FIRST_RUN_ROUNDS):
            header += f" |{'r' + str(r + 1) + ' mem':>9}"
            for build in builds:
                header += f" {'r' + str(r + 1) + ' ' + build:>10}"
        print(header)
        for name in names:
            for k in range(len(runs["mem", products][0][0][name])):
                line = f"{name:6} {'v' + str(k + 1):>3}"
                for r in range(FIRST_RUN_ROUNDS):
                    memory_ms = median("mem", products, r, name, k)
                    line += f" |{memory_ms:9.2f}"
                    for build in builds:
                        rocks_ms = median(build, products, r, name, k)
                        mark = flagged(rocks_ms, memory_ms)
                        line += f" {rocks_ms:9.2f}{'*' if mark else ' '}"
                        if mark and build == "new":
                            flags.append(f"{name} v{k + 1} round {r + 1} ({products:,} products)")
                print(line)
    print(f"\nflagged (this build): {', '.join(flags) if flags else 'none'}")
    return flags


def child(python_path, *arguments):
    """Runs this script with `arguments` in a new process that imports quarndb from
    `python_path` (None: as this one does); its stdout, and its peak resident bytes."""
    import resource
    env = dict(os.environ)
    if python_path:
        env["PYTHONPATH"] = python_path
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    done = subprocess.run([sys.executable, os.path.abspath(__file__), *arguments], env=env,
                          check=True, stdout=subprocess.PIPE, text=True)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    # ru_maxrss of the children is the largest of any child so far: a smaller one reads as 0.
    return done.stdout, (peak * 1024 if peak > before else None)


def load_only(source, path):
    """The bulk load of --load-only: quads, seconds."""
    with Clock() as clock:
        with quarndb.Store(path) as store:
            count = store.load(source, bulk=True)
    print(f"{count} {clock.wall}")


def mib(n):
    return f"{n / 2**20:,.0f} MiB"


def growth(args):
    import json
    sizes = [args.growth_from, args.products]
    stores = {}
    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the start", flush=True)
    for products in sizes:
        path, lines = dataset(args.work, products)
        stores[products] = os.path.join(args.work, f"rocks-bulk-{products}")
        if args.reuse and os.path.isdir(stores[products]):
            continue
        out, peak = child(None, "--load-only", path, fresh(stores[products]))
        count, seconds = out.split()
        print(f"bulk load of {lines:,} triples: {int(count):,} quads, {float(seconds):.1f} s wall, "
              f"peak resident {mib(peak) if peak else 'below an earlier load'}", flush=True)
    builds = {"new": None}
    if args.baseline:
        builds["base"] = os.path.abspath(args.baseline)
    runs = {(build, products): [] for build in builds for products in sizes}
    for _ in range(args.rounds):
        for products in sizes:
            for build, python_path in builds.items():
                out, _ = child(python_path, "--measure", stores[products])
                runs[build, products].append(json.loads(out))
    if args.with_memory:
        # The same processes on a memory store: what the evaluator's own cost does from one
        # size to the other, with no RocksDB read in it.
        builds["mem"] = None
        for products in sizes:
            out, _ = child(None, "--measure", "", "--memory-source",
                           dataset(args.work, products)[0])
            runs["mem", products] = [json.loads(out)]
    if args.first_runs:
        first_run_table(args, sizes, stores, {b: p for b, p in builds.items() if b != "mem"})
    print(f"load average {os.getloadavg()[0]:.1f} at the end")

    def median(build, products, name, key):
        values = [r["queries"][name][key] for r in runs[build, products]]
        values = [v for v in values if v is not None]
        return statistics.median(values) if values else None

    def shown(value, form):
        return format(value, form) if value is not None else "-"

    small, large = sizes
    names = [name for name, _ in queries()]
    print(f"\nRocksDB store, varied constants: median ms of the six variants, median of "
          f"{args.rounds} rounds (fresh warm processes); growth = {large:,} / {small:,} products; "
          f"cache hit rates of the varied run")
    header = f"{'query':6}"
    for build in builds:
        header += f" {build + ' small':>11} {build + ' large':>11} {build + ' growth':>11}"
    header += f" {'block hits small/large':>23} {'term hits small/large':>22}"
    print(header)
    differing = []
    for name in names:
        line = f"{name:6}"
        for build in builds:
            a, b = median(build, small, name, "varied"), median(build, large, name, "varied")
            line += f" {a:11.2f} {b:11.2f} {b / a:10.1f}x"
        for kind, width in (("block_hit", 11), ("row_hit", 10)):
            for products in sizes:
                rate = median("new", products, name, kind)
                line += f" {shown(rate and rate * 100, f'{width}.1f')}%"
        print(line)
        for products in sizes:
            answers = [r["queries"][name]["rows"] for b in builds for r in runs[b, products]]
            if any(a != answers[0] for a in answers):
                differing.append(f"{name} ({products:,} products)")
    print(f"\nrun again after the other eleven queries / run at once after that (ms, "
          f"{large:,} products)")
    for name in EVICTED:
        line = f"{name:6}"
        for build in builds:
            after, warm = median(build, large, name, "after_others"), median(build, large, name, "warm")
            line += f"  {build}: {after:9.2f} / {warm:9.2f} = {after / warm:5.2f}x"
        print(line)
    print()
    for build in builds:
        if build == "mem":
            continue
        for products in sizes:
            last = runs[build, products][-1]
            caches = last["caches"]
            sized = (f"block cache {mib(caches['block_capacity'])} (holding "
                     f"{mib(caches['block_usage'])}), term cache {mib(caches['row_capacity'])}"
                     if caches else "cache sizes not reported by this build")
            print(f"{build} build, {products:,} products: resident after the run "
                  f"{mib(last['rss'])}; {sized}")
    if differing:
        print(f"rows differ between rounds or builds: {', '.join(differing)}")
        sys.exit(1)
    print("rows equal in every round and build for every query and variant")


def fresh(path):
    if os.path.exists(path):
        shutil.rmtree(path)
    return path


def loaded_rocks(work, data, name):
    """A RocksDB store in the work folder holding the file `data`: loaded once, then reused."""
    path = os.path.join(work, name)
    marker = os.path.join(path, ".loaded-from")
    if not os.path.exists(marker) or open(marker).read() != data:
        fresh(path)
        quarndb.Store(path).load(data)
        with open(marker, "w") as f:
            f.write(data)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--products", type=int, default=16_000)
    parser.add_argument("--work", default=DEFAULT_WORK)
    parser.add_argument("--runs", type=int, default=10, help="warm runs after the cold one")
    parser.add_argument("--query-store", choices=("plain", "bulk"), default="plain",
                        help="which RocksDB load the queries run on")
    parser.add_argument("--no-bulk", action="store_true", help="skip the bulk load")
    parser.add_argument("--reuse", action="store_true",
                        help="query the RocksDB stores of an earlier run without loading them")
    parser.add_argument("--growth-from", type=int, metavar="SMALL",
                        help="the RocksDB store alone at SMALL products and at --products")
    parser.add_argument("--rounds", type=int, default=1, help="fresh processes per store")
    parser.add_argument("--baseline", metavar="DIR", help="another build of quarndb to run beside")
    parser.add_argument("--with-memory", action="store_true",
                        help="with --growth-from: the same measure on a memory store, once per size")
    parser.add_argument("--first-runs", action="store_true",
                        help="with --growth-from: each variant's single run beside the memory "
                             "store's after the same history")
    parser.add_argument("--measure", metavar="STORE", help=argparse.SUPPRESS)
    parser.add_argument("--first-run-process", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--memory-source", help=argparse.SUPPRESS)
    parser.add_argument("--load-only", nargs=2, metavar=("SOURCE", "STORE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure is not None:
        if args.first_run_process:
            return first_runs(args.measure, args.memory_source)
        return measure(args.measure, args.memory_source)
    if args.load_only:
        return load_only(*args.load_only)
    if args.growth_from:
        os.makedirs(args.work, exist_ok=True)
        return growth(args)
    if args.no_bulk and args.query_store == "bulk":
        parser.error("--query-store bulk needs the bulk load")
    os.makedirs(args.work, exist_ok=True)
    path, lines = dataset(args.work, args.products)
    print(f"dataset: {path}, {lines:,} triples; {os.cpu_count()} CPUs, load average "
          f"{os.getloadavg()[0]:.1f}", flush=True)

    memory = quarndb.Store()
    timed_load(memory, path, lines, "memory load")
    memory_varied = run_varied(memory)
    memory_figures = run_queries(memory, args.runs)
    memory.close()

    stores = {"plain": os.path.join(args.work, "rocks-plain"),
              "bulk": os.path.join(args.work, "rocks-bulk")}
    if args.reuse:
        if not os.path.isdir(stores[args.query_store]):
            parser.error(f"--reuse: no store at {stores[args.query_store]}")
    else:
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
        rocks_varied = run_varied(rocks)
        rocks_figures = run_queries(rocks, args.runs)

    differing = []
    print()
    print(f"varied constants: median ms of {len(VARIANTS['q01'][0][1])} variants, each run once; "
          f"RocksDB store: {args.query_store} load, reopened, queried in this mode first")
    print(f"{'query':6} {'mem':>9} {'rdb':>9} {'rdb/mem':>8} {'rows mem':>9} {'rows rdb':>9}  "
          f"same rows")
    for name, (mtime, manswers) in memory_varied.items():
        rtime, ranswers = rocks_varied[name]
        same = manswers == ranswers
        if not same:
            differing.append(f"{name} (varied)")
        ratio = rtime / mtime if mtime > 0 else float("inf")
        mrows = "/".join(str(len(a)) for a in manswers)
        rrows = "/".join(str(len(a)) for a in ranswers)
        print(f"{name:6} {mtime:9.2f} {rtime:9.2f} {ratio:8.2f} {sum(map(len, manswers)):9} "
              f"{sum(map(len, ranswers)):9}  {'yes' if same else 'NO'}  ({mrows}"
              f"{'' if same else ' vs ' + rrows})")

    print()
    print(f"repeated text: ms (cold = first run; warm = median of {args.runs} runs after it); "
          f"RocksDB store: {args.query_store} load, reopened")
    print(f"{'query':6} {'mem cold':>9} {'mem warm':>9} {'rdb cold':>9} {'rdb warm':>9} "
          f"{'rdb/mem':>8} {'rows mem':>9} {'rows rdb':>9}  same rows")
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
    print("rows equal on both stores for every query and variant")


if __name__ == "__main__":
    main()
