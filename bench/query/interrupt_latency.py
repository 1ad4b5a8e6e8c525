#!/usr/bin/env python3
"""Ctrl-C during queries, updates and loads: the seconds from a SIGINT, sent by another process
at a random moment of the request, to the KeyboardInterrupt in the process that runs it; per row
and store the median, the 95th percentile and the maximum over --signals signals, in one table.

  python3 bench/query/interrupt_latency.py [--triples 1000000] [--signals 30]
                                           [--rows distinct-union,order-offset,...]
                                           [--stores memory,rocks] [--work DIR] [--each]

1. Generates the shop-like dataset of bench/workload (about 62 triples per product) into the
   work folder, or reuses it (the one bench/side_by_side.py makes), and loads it once into a
   RocksDB store there.
2. Per row and store a child process opens a store (memory: loaded anew; RocksDB: the loaded
   one reopened, or for a row that writes, a store of its own made anew) and runs the row's
   request as bench/interrupt_timing.py describes. The rows that write hold the data in the
   named graph G1 and write into G2; what a finished request changed (or one that a signal
   landing after its last step kept whole) is put back before the next signal and is not timed.
   After every run the child compares the store's size, its graphs and a join's count with
   those before the first signal ("wrong" counts the differences, each shown on stderr).

The rows: the requests that materialise (DISTINCT, ORDER BY, BIND building strings, grouping
with string aggregates, DESCRIBE, CONSTRUCT, the result list of a whole store), the updates
and loads (on the memory store; the bulk load on RocksDB, into a store that had taken and
deleted two such loads), and the fast kinds (scans, joins, OPTIONAL, MINUS, NOT EXISTS, paths,
numeric grouping, VALUES, REGEX, a policied query). --rows takes names or the groups `read`,
`write` and `fast`. A row runs on the stores it names that --stores names.

The machine may be shared: the load average is printed before and after."""
import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from interrupt_timing import HEADER, common_parser, load_average, measure, row, serve  # noqa: E402

PREFIXES = ("PREFIX v: <http://bsbm.example.org/vocab/> "
            "PREFIX rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> "
            "PREFIX rdfs: <http://www.w3.org/2000/01/rdf-schema#> ")
G1 = "http://bsbm.example.org/graphs/one"
G2 = "http://bsbm.example.org/graphs/two"
BOTH = ("memory", "rocks")
MEMORY = ("memory",)
TWO_HOP = "?s ?p ?x . ?x ?q ?o"


def counted(select):
    return f"SELECT (COUNT(*) AS ?n) WHERE {{ {select} }}"


# name: (group, stores, the query text). Each runs with the data in the default graph.
QUERIES = {
    "distinct-union": ("read", BOTH, counted(
        f"SELECT DISTINCT ?s ?o WHERE {{ {{ ?s ?p ?o }} UNION {{ ?o ?p ?s }} UNION {{ {TWO_HOP} }} }}")),
    "distinct-path2": ("read", BOTH, counted(f"SELECT DISTINCT ?s ?o WHERE {{ {TWO_HOP} }}")),
    "distinct-join4": ("read", BOTH, counted(
        "SELECT DISTINCT ?p ?f ?o WHERE { ?o v:product ?p . ?p v:productFeature ?f . "
        "?o v:price ?x . ?p rdf:type ?t }")),
    "distinct-store": ("read", BOTH, counted("SELECT DISTINCT ?s ?o WHERE { ?s ?p ?o }")),
    "order-offset": ("read", BOTH, "SELECT ?s ?o WHERE { ?s ?p ?o } ORDER BY ?o ?s OFFSET 300000 LIMIT 10"),
    "order-one-key": ("read", BOTH, "SELECT ?s ?o WHERE { ?s ?p ?o } ORDER BY ?o OFFSET 300000 LIMIT 10"),
    "order-str": ("read", BOTH, "SELECT ?s ?o WHERE { ?s ?p ?o } ORDER BY STR(?o) OFFSET 300000 LIMIT 10"),
    "bind-concat": ("read", BOTH, counted(
        "?s ?p ?o BIND(CONCAT(STR(?s), STR(?p), STR(?o)) AS ?c)")),
    "bind-ucase": ("read", BOTH, counted("?s ?p ?o BIND(UCASE(STR(?o)) AS ?c)")),
    "bind-mixed": ("read", BOTH, counted(
        "?s ?p ?o BIND(CONCAT(UCASE(STR(?o)), SUBSTR(STR(?s), 8)) AS ?c)")),
    "group-strings": ("read", BOTH,
                      "SELECT ?s (MAX(STR(?o)) AS ?m) (GROUP_CONCAT(STR(?o)) AS ?all) "
                      "WHERE { ?s ?p ?o } GROUP BY ?s ORDER BY ?m LIMIT 10"),
    "describe": ("read", BOTH, "DESCRIBE ?o WHERE { ?o v:product ?p }"),
    "construct": ("read", BOTH, "CONSTRUCT { ?s ?p ?o } WHERE { ?s ?p ?o }"),
    "result-list": ("read", BOTH, "SELECT ?s ?p ?o WHERE { ?s ?p ?o }"),
    "scan": ("fast", BOTH, "SELECT (COUNT(?o) AS ?n) WHERE { ?s ?p ?o }"),
    "join": ("fast", BOTH, counted("?o v:product ?p . ?p v:productFeature ?f . ?o v:vendor ?v")),
    "optional": ("fast", BOTH, counted("?p rdf:type ?t OPTIONAL { ?r v:reviewFor ?p }")),
    "minus": ("fast", BOTH, counted("?s ?p ?o MINUS { ?s v:price ?x }")),
    "not-exists": ("fast", BOTH, counted("?s ?p ?o FILTER NOT EXISTS { ?s v:price ?x }")),
    "path": ("fast", BOTH, counted("?x rdf:type/rdfs:subClassOf* ?c . ?x v:productFeature ?f")),
    "group-numeric": ("fast", BOTH,
                      "SELECT ?p (COUNT(*) AS ?n) (MAX(?x) AS ?m) (AVG(?x) AS ?a) (SUM(?d) AS ?t) "
                      "WHERE { ?o v:product ?p . ?o v:price ?x . ?o v:deliveryDays ?d } GROUP BY ?p"),
    "values": ("fast", BOTH, counted("VALUES ?p { v:price v:product v:vendor v:validTo } ?s ?p ?o")),
    "regex": ("fast", BOTH, counted("?s ?p ?o FILTER REGEX(STR(?o), \"x.*y|^Z\", \"i\")")),
    "policied": ("fast", BOTH, counted("?s ?p ?o")),
}
POLICIED_DENY = "http://bsbm.example.org/vocab/price"


def delete_in_chunks(store, graph):
    """Empties `graph` in updates small enough for a persistent store's commit scope."""
    while store.update(f"DELETE {{ GRAPH <{graph}> {{ ?s ?p ?o }} }} WHERE {{ SELECT ?s ?p ?o "
                       f"WHERE {{ GRAPH <{graph}> {{ ?s ?p ?o }} }} LIMIT 200000 }}")["deleted"]:
        pass


def drop_g2(store, data, interrupted):
    store.update(f"DROP SILENT GRAPH <{G2}>")


def unchanged(store, data, interrupted):
    pass


def holds(store, graph):
    return store.query(f"ASK {{ GRAPH <{graph}> {{ ?s ?p ?o }} }}")


def moved_back(store, data, interrupted):
    """Moves G2 back after a MOVE that ended, or that a signal landing after its last step kept
    whole; a MOVE kept in part leaves both graphs, which the check counts as wrong."""
    if holds(store, G2) and not holds(store, G1):
        store.update(f"MOVE <{G2}> TO <{G1}>")


def reloaded(store, data, interrupted):
    """Loads G1 again after a DELETE WHERE that ended or that a late signal kept whole."""
    if not holds(store, G1):
        store.load(data, graph=G1)


# name: (stores, the request on the store and the data file, what puts back a finished run's
# change: put_back(store, data, interrupted)). Each runs with the data in G1.
WRITES = {
    # The WHERE's rows delete no quad and insert only quads already there.
    "update-where": (MEMORY, lambda store, data: store.update(
        f"DELETE {{ GRAPH <{G1}> {{ ?s <urn:absent> ?o }} }} INSERT {{ GRAPH <{G1}> {{ ?s ?p ?x }} }} "
        f"WHERE {{ GRAPH <{G1}> {{ {TWO_HOP} }} }}"), unchanged),
    "move": (MEMORY, lambda store, data: store.update(f"MOVE <{G1}> TO <{G2}>"), moved_back),
    "add": (MEMORY, lambda store, data: store.update(f"ADD <{G1}> TO <{G2}>"), drop_g2),
    "copy": (MEMORY, lambda store, data: store.update(f"COPY <{G1}> TO <{G2}>"), drop_g2),
    "load-update": (MEMORY, lambda store, data: store.update(
        f"LOAD <file://{data}> INTO GRAPH <{G2}>"), drop_g2),
    "delete-where": (MEMORY, lambda store, data: store.update(
        f"DELETE WHERE {{ GRAPH <{G1}> {{ ?s ?p ?o }} }}"), reloaded),
    "update-copy": (MEMORY, lambda store, data: store.update(
        f"INSERT {{ GRAPH <{G2}> {{ ?s ?p ?o }} }} WHERE {{ GRAPH <{G1}> {{ ?s ?p ?o }} }}"), drop_g2),
    # A plain load keeps the batches it wrote, an interrupted one too.
    "store-load": (MEMORY, lambda store, data: store.load(data, graph=G2), drop_g2),
    # None or all of an interrupted bulk load is kept.
    "bulk-load": (("rocks",), lambda store, data: store.load(data, graph=G2, bulk=True),
                  lambda store, data, interrupted: delete_in_chunks(store, G2)),
}


def rows_named(spec):
    names = []
    for part in spec.split(","):
        if part in ("read", "fast"):
            names += [name for name, (group, _, _) in QUERIES.items() if group == part]
        elif part == "write":
            names += list(WRITES)
        elif part in QUERIES or part in WRITES:
            names.append(part)
        else:
            sys.exit(f"no row {part!r}: {', '.join([*QUERIES, *WRITES])}")
    return names


def stores_of(name):
    return QUERIES[name][1] if name in QUERIES else WRITES[name][0]


def check(store):
    join = store.query(PREFIXES + QUERIES["join"][2])[0]["n"]
    return len(store), sorted(store.named_graphs()), join


def child(args):
    import quarndb

    if args.row in QUERIES:
        store = quarndb.Store(args.rocks) if args.store == "rocks" else quarndb.Store()
        if args.store == "memory":
            store.load(args.data)
        options = {}
        if args.row == "policied":
            options["policy"] = quarndb.Policy().deny_predicate(POLICIED_DENY)
        text = PREFIXES + QUERIES[args.row][2]
        serve(lambda: store.query(text, **options), check=lambda: check(store))
        return
    _, request, put_back = WRITES[args.row]
    if args.store == "rocks":
        from side_by_side import fresh

        path = os.path.join(args.work, f"query-interrupt-{args.row}")
        fresh(path)
        store = quarndb.Store(path)
        store.load(args.data, graph=G1, bulk=True)
        # A store that had taken and deleted two such loads.
        for _ in range(2):
            store.load(args.data, graph=G2, bulk=True)
            delete_in_chunks(store, G2)
    else:
        store = quarndb.Store()
        store.load(args.data, graph=G1)
    serve(lambda: request(store, args.data),
          restore=lambda interrupted: put_back(store, args.data, interrupted), check=lambda: check(store))


def main():
    parser = common_parser(__doc__)
    parser.add_argument("--triples", type=int, default=1_000_000)
    parser.add_argument("--rows", default="read,write,fast")
    parser.add_argument("--row", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)

    from side_by_side import DEFAULT_WORK, dataset, loaded_rocks

    work = os.path.abspath(args.work or DEFAULT_WORK)
    os.makedirs(work, exist_ok=True)
    data, lines = dataset(work, max(1, round(args.triples / 62)))
    names = rows_named(args.rows)
    stores = args.stores.split(",")
    cells = [(name, store) for name in names for store in stores if store in stores_of(name)]
    rocks = ""
    if any(store == "rocks" and name in QUERIES for name, store in cells):
        rocks = loaded_rocks(work, data, "query-interrupt-rocks")
    print(f"{data}: {lines:,} triples; {len(os.sched_getaffinity(0))} CPUs; {args.signals} "
          f"signals per cell; load average {load_average()}", flush=True)
    print(f"{'row':15} {'store':7} {HEADER}", flush=True)
    draw = random.Random(args.seed)
    worst = 0.0
    for name, store in cells:
        command = [sys.executable, os.path.abspath(__file__), "--child", "--row", name,
                   "--store", store, "--data", data, "--rocks", rocks, "--work", work]
        result = measure(command, args.signals, draw, args.each)
        worst = max(worst, max(result["latencies"]))
        print(f"{name:15} {store:7} {row(result)}", flush=True)
    print(f"worst latency {worst:.3f}s; load average {load_average()}")


if __name__ == "__main__":
    main()
