"""Text filters side by side: STRSTARTS, STRENDS and CONTAINS against the REGEX that says the
same (anchored at the start, anchored at the end, unanchored), each in the workload's q06
shape (labels of products, LIMIT 20: the bind join) and over every label with COUNT (the
general evaluator), on a memory store. Prints per query the rows, the first run and the
median of the next runs, in milliseconds of CPU time of the calling thread.

    python3 bench/workload/gen_bsbm_like.py 16000 data.nt
    python3 bench/query/text_filters.py data.nt [RUNS]
"""
import statistics
import sys
import time

import quarndb

PREFIXES = (
    "PREFIX v: <http://bsbm.example.org/vocab/> "
    "PREFIX rdfs: <http://www.w3.org/2000/01/rdf-schema#> "
    "PREFIX rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> "
)
PAIRS = [
    ('regex(?label, "^ab")', 'STRSTARTS(?label, "ab")'),
    ('regex(?label, "ab$")', 'STRENDS(?label, "ab")'),
    ('regex(?label, "xyz")', 'CONTAINS(?label, "xyz")'),
]
SHAPES = {
    "products, LIMIT 20": "SELECT ?product ?label WHERE {{ ?product rdfs:label ?label ; "
    "rdf:type v:Product . FILTER {} }} LIMIT 20",
    "every label, COUNT": "SELECT (COUNT(*) AS ?n) WHERE {{ ?x rdfs:label ?label . FILTER {} }}",
}


def measure(store, text, runs):
    times = []
    rows = 0
    for _ in range(runs + 1):
        start = time.thread_time()
        rows = len(store.query(text))
        times.append((time.thread_time() - start) * 1000)
    return rows, times[0], statistics.median(times[1:])


def main():
    data = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    store = quarndb.Store()
    store.load(data)
    print(f"{'shape':20} {'filter':26} {'rows':>5} {'first':>8} {'warm':>8}  (ms CPU)")
    for shape, template in SHAPES.items():
        for pair in PAIRS:
            for condition in pair:
                rows, first, warm = measure(store, PREFIXES + template.format(condition), runs)
                print(f"{shape:20} {condition:26} {rows:5} {first:8.2f} {warm:8.2f}")


if __name__ == "__main__":
    main()
