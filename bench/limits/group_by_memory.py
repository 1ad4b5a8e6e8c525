"""A memory store grouped under an address-space limit (RLIMIT_AS): each run is a child process
that loads the benchmark workload into a memory store, limits its own address space to what it
maps plus a headroom, and groups the store by subject three times, each query answering or
raising MemoryError; then, the limit lifted, it answers the query once more. Every run must end
so, never with a signal or another exit status. Prints the outcomes counted per headroom. Run by
hand:

    python bench/limits/group_by_memory.py [PRODUCTS] [RUNS] [JOBS]

PRODUCTS (default 16,000: about a million triples) sizes the workload, made once from
bench/workload/gen_bsbm_like.py in a temporary directory; RUNS (default 100) runs in all, spread
over the headrooms 30 to 150 MB; JOBS (default 2) children at a time.
Set PYTHONPATH to a directory holding another build's quarndb package to measure that one.
"""
import collections
import concurrent.futures
import os
import subprocess
import sys
import tempfile

from workload_store import WORKLOAD

CHILD = """
import resource, sys
import quarndb
source, headroom = sys.argv[1], int(sys.argv[2])
store = quarndb.Store()
store.load(source)
QUERY = "SELECT ?s (COUNT(*) AS ?n) (MAX(STR(?o)) AS ?m) { ?s ?p ?o } GROUP BY ?s"
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (used + (headroom << 20), hard))
outcomes = []
for _ in range(3):
    try:
        outcomes.append(str(len(store.query(QUERY))))
    except MemoryError:
        outcomes.append("MemoryError")
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(" ".join(outcomes), len(store.query(QUERY)))
"""

HEADROOMS = (30, 50, 70, 100, 150)


def run(source, headroom, env):
    done = subprocess.run([sys.executable, "-c", CHILD, source, str(headroom)], env=env,
                          capture_output=True, text=True, timeout=900)
    words = done.stdout.split()
    if done.returncode == 0 and len(words) == 4:
        groups = words[3]
        sound = all(word in ("MemoryError", groups) for word in words[:3])
        if sound:
            return headroom, "answered " + "/".join("M" if w == "MemoryError" else "a" for w in words[:3]), True
    return headroom, f"status {done.returncode} {done.stderr.strip()[-120:]!r}", False


def main():
    products = int(sys.argv[1]) if len(sys.argv) > 1 else 16_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "data.nt")
        subprocess.run([sys.executable, os.path.join(WORKLOAD, "gen_bsbm_like.py"), str(products),
                        source], check=True)
        plan = [HEADROOMS[i % len(HEADROOMS)] for i in range(runs)]
        outcomes = collections.Counter()
        failed = 0
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for headroom, outcome, sound in pool.map(lambda h: run(source, h, env), plan):
                outcomes[(headroom, outcome)] += 1
                failed += not sound
    print(f"GROUP BY ?s three times on a memory store of {products} products under an "
          f"address-space limit, {runs} runs (a: answer, M: MemoryError):")
    for (headroom, outcome), count in sorted(outcomes.items()):
        print(f"  {headroom:3d} MB: {count:3d} {outcome}")
    print(f"{runs - failed} of {runs} runs answered or raised MemoryError at each query; "
          f"{failed} did not")


if __name__ == "__main__":
    main()
