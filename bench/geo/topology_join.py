"""The point-in-polygon join of POINTS point features × POLYGONS square regions, asked three
ways on a memory store and on a RocksDB store: as the relation pattern that the topology
rewrite answers (?f geo:sfWithin ?r), as the FILTER a user writes for this data (each
operand's geometry and WKT named, then geof:sfWithin), and as the FILTER that binds each
operand's WKT all three ways the rewrite does. Points have a default geometry, regions a
geometry, as in geo_bench. Prints per store and form the rows, the first run and the median
of the next RUNS runs (wall seconds), and the pattern form over each FILTER form; the rows
of all forms must agree.

    python3 bench/geo/topology_join.py [POINTS] [POLYGONS] [RUNS]
"""
import os
import statistics
import sys
import tempfile
import time

import quarndb

EX = "http://ex.org/"
GEO = "http://www.opengis.net/ont/geosparql#"
PREFIXES = (
    f"PREFIX geo: <{GEO}> "
    "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
    f"PREFIX : <{EX}> "
)
FORMS = {
    "pattern": "SELECT ?f ?r WHERE { ?f a :Point . ?r a :Region . ?f geo:sfWithin ?r }",
    "FILTER": "SELECT ?f ?r WHERE { ?f a :Point ; geo:hasDefaultGeometry ?fg . "
    "?fg geo:asWKT ?a . ?r a :Region ; geo:hasGeometry ?rg . ?rg geo:asWKT ?b "
    "FILTER(geof:sfWithin(?a, ?b)) }",
    "FILTER, 3 ways": "SELECT ?f ?r WHERE { ?f a :Point . ?r a :Region . "
    "{ ?f geo:asWKT ?a } UNION { ?f geo:hasDefaultGeometry/geo:asWKT ?a } "
    "UNION { ?f geo:hasGeometry/geo:asWKT ?a } "
    "{ ?r geo:asWKT ?b } UNION { ?r geo:hasDefaultGeometry/geo:asWKT ?b } "
    "UNION { ?r geo:hasGeometry/geo:asWKT ?b } FILTER(geof:sfWithin(?a, ?b)) }",
}


def write_data(path, points, polygons):
    wkt = f"<{GEO}wktLiteral>"
    rdf_type = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"
    side = max(1, round(polygons ** 0.5 + 0.4999))
    with open(path, "w") as out:
        for i in range(polygons):
            x, y = (i % side) * 10.0, (i // side) * 10.0
            ring = f"{x:g} {y:g},{x + 10:g} {y:g},{x + 10:g} {y + 10:g},{x:g} {y + 10:g},{x:g} {y:g}"
            out.write(f"<{EX}r{i}> {rdf_type} <{EX}Region> .\n")
            out.write(f"<{EX}r{i}> <{GEO}hasGeometry> <{EX}rg{i}> .\n")
            out.write(f'<{EX}rg{i}> <{GEO}asWKT> "POLYGON(({ring}))"^^{wkt} .\n')
        extent = side * 10.0
        for i in range(points):
            x, y = (i * 7.31 + 0.5) % extent, (i * 3.77 + 0.25) % extent
            out.write(f"<{EX}p{i}> {rdf_type} <{EX}Point> .\n")
            out.write(f"<{EX}p{i}> <{GEO}hasDefaultGeometry> <{EX}pg{i}> .\n")
            out.write(f'<{EX}pg{i}> <{GEO}asWKT> "POINT({x:.4f} {y:.4f})"^^{wkt} .\n')


def measure(store, text, runs):
    times, rows = [], None
    for _ in range(runs + 1):
        start = time.perf_counter()
        answer = sorted((r["f"], r["r"]) for r in store.query(PREFIXES + text))
        times.append(time.perf_counter() - start)
        assert rows is None or rows == answer
        rows = answer
    return rows, times[0], statistics.median(times[1:])


def main():
    points = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    polygons = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "points.nt")
        write_data(data, points, polygons)
        print(f"{points} points x {polygons} polygons, median of {runs} runs after one")
        print(f"{'store':7} {'form':15} {'rows':>6} {'first s':>8} {'warm s':>8} {'pattern/this':>12}")
        for kind in ("memory", "rocksdb"):
            store = quarndb.Store(os.path.join(work, "db") if kind == "rocksdb" else None)
            store.load(data)
            results = {name: measure(store, text, runs) for name, text in FORMS.items()}
            answers = {name: r[0] for name, r in results.items()}
            assert all(a == answers["pattern"] for a in answers.values()), "forms disagree"
            for name, (rows, first, warm) in results.items():
                ratio = results["pattern"][2] / warm
                print(f"{kind:7} {name:15} {len(rows):6} {first:8.3f} {warm:8.3f} {ratio:12.2f}")
            store.close()


if __name__ == "__main__":
    main()
