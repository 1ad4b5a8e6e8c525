"""Geometry filters on two threads, each with a store of its own: the wall time of both
running at once against one running alone, and the same for a string-function control.
Each store holds POINTS point features and POLYGONS square regions (memory stores); the
geometry query is a point-in-polygon FILTER(geof:sfIntersects(...)) join, the control a
FILTER(CONTAINS(UCASE(...))) over the same pairs' labels. Prints per query the rows, the
median wall time alone and together (of RUNS runs after a warm-up), their ratio, the process
CPU time over wall time while together (2.0 when both threads run in parallel, 1.0 when they
take turns) and the CPU time per query alone and together (equal when the threads do not get
in each other's way). On a machine busy with other work, read the CPU columns next to the
wall ones.

    python3 bench/geo/parallel_stores.py [POINTS] [POLYGONS] [RUNS]
"""
import statistics
import sys
import threading
import time

import quarndb

EX = "http://ex.org/"
PREFIXES = (
    "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
    "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
    f"PREFIX : <{EX}> "
)
QUERIES = {
    "geof:sfIntersects": "SELECT ?f ?r WHERE { ?f :wkt ?a . ?r :area ?b "
    "FILTER(geof:sfIntersects(?a, ?b)) }",
    "UCASE control": "SELECT ?f ?r WHERE { ?f :label ?a . ?r :name ?b "
    "FILTER(CONTAINS(UCASE(?a), UCASE(?b))) }",
}


def make_store(points, polygons):
    store = quarndb.Store()
    side = max(1, round(polygons ** 0.5))
    triples = []
    wkt = "<http://www.opengis.net/ont/geosparql#wktLiteral>"
    for i in range(polygons):
        x, y = (i % side) * 10.0, (i // side) * 10.0
        ring = f"{x} {y},{x + 10} {y},{x + 10} {y + 10},{x} {y + 10},{x} {y}"
        triples.append(f'<{EX}r{i}> <{EX}area> "POLYGON(({ring}))"^^{wkt} .')
        triples.append(f'<{EX}r{i}> <{EX}name> "region {i % 7}" .')
    extent = side * 10.0
    for i in range(points):
        x, y = (i * 7.31 + 0.5) % extent, (i * 3.77 + 0.25) % extent
        triples.append(f'<{EX}p{i}> <{EX}wkt> "POINT({x:.4f} {y:.4f})"^^{wkt} .')
        triples.append(f'<{EX}p{i}> <{EX}label> "feature {i} in region {i % 11}" .')
    store.update("INSERT DATA {" + "\n".join(triples) + "}")
    return store


def run(store, text, out):
    out.append(len(store.query(PREFIXES + text)))


def timed(stores, text):
    """Wall time and process CPU time of one query on each store, all threads at once."""
    rows = []
    threads = [threading.Thread(target=run, args=(s, text, rows)) for s in stores]
    wall, cpu = time.perf_counter(), time.process_time()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - wall, time.process_time() - cpu, rows


def main():
    points = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    polygons = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    stores = [make_store(points, polygons), make_store(points, polygons)]
    print(f"{points} points x {polygons} polygons per store, median of {runs} runs")
    print(f"{'query':20} {'rows':>6} {'alone s':>8} {'both s':>8} {'ratio':>6} {'cpu/wall':>8}"
          f" {'cpu alone':>9} {'cpu both':>9}")
    for name, text in QUERIES.items():
        timed(stores, text)  # warm-up
        alone, both, usage, cpu_alone, cpu_both = [], [], [], [], []
        for _ in range(runs):
            wall, cpu, rows = timed(stores[:1], text)
            alone.append(wall)
            cpu_alone.append(cpu)
            wall, cpu, both_rows = timed(stores, text)
            both.append(wall)
            usage.append(cpu / wall)
            cpu_both.append(cpu / 2)
            assert both_rows == rows * 2, (rows, both_rows)
        a, b = statistics.median(alone), statistics.median(both)
        print(f"{name:20} {rows[0]:6} {a:8.3f} {b:8.3f} {b / a:6.2f} {statistics.median(usage):8.2f}"
              f" {statistics.median(cpu_alone):9.3f} {statistics.median(cpu_both):9.3f}")


if __name__ == "__main__":
    main()
