"""A persistent store under an address-space limit (RLIMIT_AS): each run is a child process that
limits its own address space to what it maps plus a headroom, opens a store, then scans it
whole, validates it or idles. Every run must end with an answer or MemoryError, never a
signal. Prints the outcomes counted per headroom and step. Run by hand:

    python bench/limits/address_space.py [PRODUCTS] [RUNS]

PRODUCTS (default 16,000: about a million triples) sizes the store, made once from
bench/workload/gen_bsbm_like.py in a temporary directory and validated against its shapes
(bench/workload/shapes.ttl); RUNS (default 2) runs of each headroom, step and order: the limit
set before the open, or after it (the store then opened with the room it had).
Set PYTHONPATH to a directory holding another build's quarndb package to measure that one.
"""
import collections
import os
import subprocess
import sys
import tempfile

from workload_store import WORKLOAD, workload_store

SHAPES = os.path.join(WORKLOAD, "shapes.ttl")

CHILD = """
import resource, sys, time
import quarndb
path, shapes, order, step, headroom = sys.argv[1:6]

def limit():
    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + (int(headroom) << 20), resource.RLIM_INFINITY))

try:
    if order == "before":
        limit()
    store = quarndb.Store(path)
    if order == "after":
        limit()
    if step == "scan":
        print("answer", len(store.query("SELECT * WHERE { ?s ?p ?o }")))
    elif step == "validate":
        print("answer", store.validate(shapes)["conforms"])
    else:
        time.sleep(2)
        print("answer", len(store))
except MemoryError:
    print("MemoryError")
"""

HEADROOMS = (100, 200, 300, 400)
STEPS = ("scan", "validate", "idle")


def main():
    products = int(sys.argv[1]) if len(sys.argv) > 1 else 16_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    with tempfile.TemporaryDirectory() as work:
        path, triples = workload_store(work, products)
        outcomes = collections.Counter()
        signals = 0
        for order in ("before", "after"):
            for headroom in HEADROOMS:
                for step in STEPS:
                    for _ in range(runs):
                        done = subprocess.run([sys.executable, "-c", CHILD, path, SHAPES, order, step,
                                               str(headroom)],
                                              env=env, capture_output=True, text=True, timeout=600)
                        lines = done.stdout.split()
                        if done.returncode == 0 and lines and lines[0] in ("answer", "MemoryError"):
                            outcome = lines[0]
                        else:
                            signals += 1
                            outcome = f"status {done.returncode} {done.stderr.strip()[-120:]!r}"
                        outcomes[(order, headroom, step, outcome)] += 1
    print(f"a {triples}-triple store under an address-space limit, {runs} runs each:")
    for (order, headroom, step, outcome), count in sorted(outcomes.items(), key=str):
        print(f"  limit {order} open, {headroom:3d} MB, {step:8s}: {count} {outcome}")
    total = sum(outcomes.values())
    print(f"{total - signals} of {total} runs answered or raised MemoryError; {signals} did not")


if __name__ == "__main__":
    main()
