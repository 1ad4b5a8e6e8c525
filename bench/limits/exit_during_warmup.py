"""Interpreter exits while a reopened persistent store warms its block cache: each run opens the
store, starts daemon threads that query it, and exits with a status of its own a moment later,
while the warm-up threads still read. Prints how many runs ended with the status they gave, and
what the others ended with. Run by hand:

    python bench/limits/exit_during_warmup.py [RUNS] [PRODUCTS]

RUNS (default 500) exits; PRODUCTS (default 16,000: about a million triples) sizes the store,
made once from bench/workload/gen_bsbm_like.py in a temporary directory.
"""
import collections
import subprocess
import sys
import tempfile

from workload_store import workload_store

CHILD = """
import sys, threading, time
import quarndb
store = quarndb.Store(sys.argv[1])
started = threading.Barrier(5)

def query():
    started.wait()
    while True:
        store.query("SELECT ?s ?o WHERE { ?s <http://bsbm.example.org/vocab/price> ?o } LIMIT 50")
        len(store)

for _ in range(4):
    threading.Thread(target=query, daemon=True).start()
started.wait()
time.sleep(float(sys.argv[2]))
sys.exit(int(sys.argv[3]))
"""


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    products = int(sys.argv[2]) if len(sys.argv) > 2 else 16_000
    with tempfile.TemporaryDirectory() as work:
        path, triples = workload_store(work, products)
        outcomes = collections.Counter()
        for run in range(runs):
            status = run % 7
            # Exits spread over the warm-up's first half second.
            done = subprocess.run([sys.executable, "-c", CHILD, path, str(0.001 * (run % 500)),
                                   str(status)], capture_output=True, text=True, timeout=120)
            clean = done.returncode == status and done.stderr == ""
            outcomes["as given" if clean else f"status {done.returncode} {done.stderr[-200:]!r}"] += 1
    print(f"{runs} exits during the warm-up of a {triples}-triple store:")
    for outcome, count in outcomes.most_common():
        print(f"  {count:5d}  {outcome}")


if __name__ == "__main__":
    main()
