#!/usr/bin/env python3
"""Whole-system figures of loading and updating, through the public Python API.

  python3 bench/load/load_bench.py side-by-side PARSE_BENCH [--triples N] [--repeat R] [--dir D]
  python3 bench/load/load_bench.py updates [--triples N] [--keep FILE]

side-by-side: the benchmark file of N triples (default 1,000,000), in N-Triples and in Turtle
(the same triples, written with prefixed names and predicate lists), measured side by side in
one run, each measurement in a fresh process, R rounds (default 3) taking each figure's best:
  parse    the load's parse without a store (PARSE_BENCH is bench/load/load_parse_bench of a
           build configured with -DQUARN_BENCH=ON), on one CPU and on all of them;
  load     Store.load into a memory store, on one CPU and on all of them;
with the triples per second, the CPU seconds and the peak RSS of each. "One CPU" pins the
process to one CPU (sched_setaffinity), which also sets the load's threads to one. The machine's
load average is printed before and after, as the figures depend on it.

updates: Store.load of a generated N-Triples file of N triples (default 10,000,000) into a memory
store (quads per second; the floor is 400,000), then an update mix on the loaded store: INSERT
DATA of 10 triples, then a DELETE/INSERT WHERE that rewrites one subject's value, alternately:
requests per second of each kind.

The data is the shop-like workload of the benchmark generator (bench/workload); quarndb must be
importable (after `make build`)."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "workload", "gen_bsbm_like.py")
TRIPLES_PER_PRODUCT = 62.5
EX = "http://bench.example.org/"
PREFIXES = {
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "rdfs": "http://www.w3.org/2000/01/rdf-schema#",
    "xsd": "http://www.w3.org/2001/XMLSchema#",
    "dc": "http://purl.org/dc/elements/1.1/",
    "v": "http://bsbm.example.org/vocab/",
    "i": "http://bsbm.example.org/inst/",
}
LOCAL = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")


def generate(triples, path):
    products = max(1, int(triples / TRIPLES_PER_PRODUCT))
    subprocess.run([sys.executable, GENERATOR, str(products), path], check=True)
    with open(path, "rb") as f:
        return sum(1 for _ in f)


# --- side by side ----------------------------------------------------------------------------

def short(term):
    """An IRI as a prefixed name where one fits; any other term as written."""
    if term.startswith("<") and term.endswith(">"):
        iri = term[1:-1]
        for prefix, namespace in PREFIXES.items():
            if iri.startswith(namespace) and LOCAL.match(iri[len(namespace):]):
                return f"{prefix}:{iri[len(namespace):]}"
        return term
    if term.startswith('"') and "^^<" in term:
        lexical, datatype = term.rsplit("^^", 1)
        return f"{lexical}^^{short(datatype)}"
    return term


def write_turtle(ntriples, turtle):
    """The N-Triples file as Turtle: prefixes, `a`, and one predicate list per subject run."""
    with open(ntriples, encoding="utf-8") as src, open(turtle, "w", encoding="utf-8") as out:
        for prefix, namespace in PREFIXES.items():
            out.write(f"@prefix {prefix}: <{namespace}> .\n")
        subject = None
        for line in src:
            s, p, rest = line.rstrip("\n")[:-2].split(" ", 2)
            p = "a" if p == f"<{PREFIXES['rdf']}type>" else short(p)
            if s == subject:
                out.write(f" ;\n    {p} {short(rest)}")
            else:
                if subject is not None:
                    out.write(" .\n")
                subject = s
                out.write(f"{short(s)} {p} {short(rest)}")
        if subject is not None:
            out.write(" .\n")


def load_average():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def pinned(one_cpu):
    cpus = sorted(os.sched_getaffinity(0))
    return {cpus[0]} if one_cpu else set(cpus)


def run_parse(binary, path, one_cpu):
    out = subprocess.run([binary, path], check=True, capture_output=True, text=True,
                         preexec_fn=lambda: os.sched_setaffinity(0, pinned(one_cpu)))
    return json.loads(out.stdout)


def run_load(path, one_cpu):
    out = subprocess.run([sys.executable, __file__, "_load", path, "1" if one_cpu else "0"],
                         check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def child_load(path, one_cpu):
    """One Store.load into a fresh memory store, in this (fresh) process."""
    import resource
    os.sched_setaffinity(0, pinned(one_cpu == "1"))
    import quarndb
    with quarndb.Store() as store:
        cpu = time.process_time()
        start = time.perf_counter()
        count = store.load(path)
        seconds = time.perf_counter() - start
        cpu = time.process_time() - cpu
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"quads": count, "seconds": seconds, "cpu": cpu, "max_rss_kb": rss}))


def side_by_side(args):
    folder = args.dir or tempfile.mkdtemp(prefix="quarn-load-bench-")
    os.makedirs(folder, exist_ok=True)
    nt = os.path.join(folder, f"bench-{args.triples}.nt")
    ttl = os.path.join(folder, f"bench-{args.triples}.ttl")
    if not os.path.exists(nt):
        generate(args.triples, nt)
    if not os.path.exists(ttl):
        write_turtle(nt, ttl)
    files = {"N-Triples": nt, "Turtle": ttl}
    kinds = [("parse, 1 CPU", lambda p: run_parse(args.parse_bench, p, True)),
             (f"parse, {len(pinned(False))} CPUs", lambda p: run_parse(args.parse_bench, p, False)),
             ("load, 1 CPU", lambda p: run_load(p, True)),
             (f"load, {len(pinned(False))} CPUs", lambda p: run_load(p, False))]
    print(f"load average before: {load_average()} ({os.cpu_count()} CPUs)")
    best = {}
    for _ in range(args.repeat):
        for name, path in files.items():
            for kind, run in kinds:
                figure = run(path)
                key = (name, kind)
                if key not in best or figure["seconds"] < best[key]["seconds"]:
                    best[key] = figure
    print(f"load average after: {load_average()}")
    print(f"best of {args.repeat} rounds, each in a fresh process")
    print(f"{'file':<10} {'what':<16} {'quads':>10} {'wall s':>8} {'CPU s':>7} "
          f"{'triples/s':>11} {'peak RSS MiB':>13}")
    for (name, kind), f in best.items():
        print(f"{name:<10} {kind:<16} {f['quads']:>10,} {f['seconds']:>8.3f} {f['cpu']:>7.2f} "
              f"{f['quads'] / f['seconds']:>11,.0f} {f['max_rss_kb'] / 1024:>13.0f}")


# --- updates ---------------------------------------------------------------------------------

def bench_load(path, lines):
    import quarndb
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


def updates(args):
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


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "_load":
        child_load(sys.argv[2], sys.argv[3])
        return
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    sbs = commands.add_parser("side-by-side")
    sbs.add_argument("parse_bench")
    sbs.add_argument("--triples", type=int, default=1_000_000)
    sbs.add_argument("--repeat", type=int, default=3)
    sbs.add_argument("--dir", help="generate into (or reuse the files of) this folder")
    upd = commands.add_parser("updates")
    upd.add_argument("--triples", type=int, default=10_000_000)
    upd.add_argument("--keep", help="generate into (or reuse) this file")
    args = parser.parse_args()
    side_by_side(args) if args.command == "side-by-side" else updates(args)


if __name__ == "__main__":
    main()
