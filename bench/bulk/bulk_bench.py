#!/usr/bin/env python3
"""Bulk loads into a persistent store, by hand: the scenarios of the bulk path with their
figures (quads/s end to end, phase times, CPU, peak RSS, peak scratch disk, final size).

  python3 bench/bulk/bulk_bench.py BULK_BENCH_BINARY WORK_DIR [--products N]

BULK_BENCH_BINARY is bench/bulk/bulk_bench of a build configured with -DQUARN_BENCH=ON.
WORK_DIR receives the generated files (about 3.5 GB for the default 160,000 products, about
10 million triples) and the stores. Scenarios, each on all cores and on two (taskset -c 0,1):
  1. the N-Triples file into an empty store;
  2. an N-Quads variant (the same triples spread over 100 named graphs) into an empty store;
  3. the N-Triples file into a store that already holds a different 10 million triples;
  4. the N-Triples file again into the store of scenario 1 (a re-load);
  5. the first million triples plain and bulk, for the ratio against the plain path."""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "workload", "gen_bsbm_like.py")


def prepare(work, products):
    data = os.path.join(work, "data.nt")
    if not os.path.exists(data):
        subprocess.run([sys.executable, GENERATOR, str(products), data], check=True)
    other = os.path.join(work, "other.nt")
    quads = os.path.join(work, "data.nq")
    subset = os.path.join(work, "subset.nt")
    if not os.path.exists(other):
        with open(data) as src, open(other, "w") as dst, open(quads, "w") as nq, \
                open(subset, "w") as sub:
            for i, line in enumerate(src):
                dst.write(line.replace("bsbm.example.org/inst/", "bsbm.example.org/other/"))
                nq.write(f"{line[:-3]} <http://bsbm.example.org/graph/{i // 100_000}> .\n")
                if i < 1_000_000:
                    sub.write(line)
    return data, other, quads, subset


def run(binary, store, path, cores, plain=False, fresh=True):
    if fresh and os.path.exists(store):
        shutil.rmtree(store)
    command = [binary, store, path] + (["--plain"] if plain else [])
    if cores:
        command = ["taskset", "-c", cores] + command
    label = f"{os.path.basename(path)} into {os.path.basename(store)} on {cores or 'all cores'}"
    print(f"== {label}", flush=True)
    result = subprocess.run(command, capture_output=True, text=True)
    print(result.stdout, end="")
    if result.returncode:
        print(result.stderr)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("work")
    parser.add_argument("--products", type=int, default=160_000)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    data, other, quads, subset = prepare(args.work, args.products)
    store = lambda name: os.path.join(args.work, name)
    for cores in (None, "0,1"):
        run(args.binary, store("empty"), data, cores)
        run(args.binary, store("empty"), data, cores, fresh=False)  # the re-load
        run(args.binary, store("quads"), quads, cores)
        run(args.binary, store("filled"), other, cores)
        run(args.binary, store("filled"), data, cores, fresh=False)
    run(args.binary, store("subset-plain"), subset, None, plain=True)
    run(args.binary, store("subset-bulk"), subset, None)


if __name__ == "__main__":
    main()
