"""Case mapping over every literal of the workload dataset: a pass that sums STRLEN of each
literal's text, and the same pass with the text upper- or lower-cased first through UCASE,
LCASE, fn:upper-case and fn:lower-case, on a memory store. Prints per query the result, the
median CPU time of the calling thread over RUNS runs after a warm-up, and how much the
mapping adds to the STRLEN pass.

    python3 bench/workload/gen_bsbm_like.py 16000 data.nt
    python3 bench/functions/case_mapping.py data.nt [RUNS]
"""
import statistics
import sys
import time

import quarndb

PREFIXES = "PREFIX fn: <http://www.w3.org/2005/xpath-functions#> "
PASS = "SELECT (SUM(STRLEN({})) AS ?n) WHERE {{ ?s ?p ?o FILTER(isLiteral(?o)) }}"
TEXTS = {
    "STRLEN": "STR(?o)",
    "UCASE": "UCASE(STR(?o))",
    "fn:upper-case": "fn:upper-case(STR(?o))",
    "LCASE": "LCASE(STR(?o))",
    "fn:lower-case": "fn:lower-case(STR(?o))",
}


def measure(store, text, runs):
    times, value = [], None
    for _ in range(runs + 1):
        start = time.thread_time()
        value = store.query(PREFIXES + text)[0]["n"]
        times.append(time.thread_time() - start)
    return value, statistics.median(times[1:])


def main():
    data = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    store = quarndb.Store()
    store.load(data)
    print(f"{len(store)} triples, median of {runs} runs (CPU s)")
    base = None
    for name, text in TEXTS.items():
        value, cpu = measure(store, PASS.format(text), runs)
        base = base or cpu
        print(f"{name:14} {value!s:>12} {cpu:8.3f}  {100 * (cpu / base - 1):+6.1f}%")


if __name__ == "__main__":
    main()
