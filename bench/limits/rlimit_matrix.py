"""Requests on a store of about a million quads under an address-space limit (RLIMIT_AS): each
cell of the matrix (store x headroom x operation) is a child process that limits its own address
space to what it maps plus the headroom, runs the operation, and must end with the right answer
or MemoryError. Then, still under the limit, the next small query must answer right (tried up to
five times over about two seconds, after gc.collect()); with the limit lifted, what the operation
wrote must be all of it or none of it (a load: whole batches of it), a count must agree with the
store's size, and a persistent store must close and open again with the same quads. Prints per
store, headroom and operation the answers, sound MemoryErrors, deaths (by class, with the last
lines of the child's standard error), hangs, wrong answers and wedged stores, and apart the
children whose limit, set before the open, left too little room to open the store (MemoryError
or BlockingIOError: threads refused, as documented). Run by hand:

    python bench/limits/rlimit_matrix.py [--products N] [--headrooms 30,50,...] [--stores memory,rocks]
                                         [--orders after,before] [--ops REGEX] [--runs R]
                                         [--jobs J] [--timeout SECONDS]

The twelve operations:
    validate adapted / validate native   the workload's 20 shapes (bench/workload/shapes.ttl)
    bulk load / load                     a file of 2,000 more products (about 125,000 triples)
                                         into a named graph, with bulk=True and without
    readers                              the same 60 triples as N-Quads, Turtle, N3, TriG,
                                         RDF/XML and JSON-LD, one load each
    delete/insert where                  moves every first rating (about 22,000 quads) to
                                         another predicate
    copy/move                            COPY a graph of 30 quads, then MOVE the copy
    group by                             the store grouped by subject, aggregated in a subquery
    distinct/order by                    the distinct review texts, ordered
    policied query                       the store's predicates counted under a policy that
                                         hides two of them
    geosparql                            sfIntersects with a buffer, and distance, over points
    regex/replace                        REGEX and REPLACE over every review text

The store: PRODUCTS (default 16,000: about a million triples) of bench/workload/gen_bsbm_like.py
and the small store of alloc_fail/operations.py (points, labels, a named graph), made once in a
temporary directory; a memory store's children load it from its N-Quads file, a persistent
store's open a copy of it (its tables linked). --orders sets the limit after the open (and load),
or before the open too (a persistent store then opens with the room the limit leaves). RUNS
(default 1) children per cell; JOBS (default 3) children at a time.
Set PYTHONPATH to a directory holding another build's quarndb package to measure that one.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "alloc_fail"))

import operations  # noqa: E402
import sweep  # noqa: E402
from operations import EX, PREFIXES, digest  # noqa: E402
from workload_store import WORKLOAD, workload_source, workload_store  # noqa: E402

V = "http://bsbm.example.org/vocab/"
VOCAB = f"PREFIX v: <{V}> PREFIX dc: <http://purl.org/dc/elements/1.1/> "
BATCH = 8192  # a load keeps the whole batches it stored before a failure
MORE_PRODUCTS = 2_000
READERS = ("data.nq", "data.ttl", "data.n3", "data.trig", "data.rdf", "data.jsonld")
SMALL_QUERY = operations.SEED_ASK
COUNT_ALL = "SELECT (COUNT(*) AS ?n) WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }"


def answer(rows):
    """A query's rows in their order, or an ASK's bool."""
    if isinstance(rows, list):
        return [sorted(row.to_dict().items()) for row in rows]
    return rows


def query(text):
    return lambda store, work: answer(store.query(PREFIXES + VOCAB + text))


def update(text):
    return lambda store, work: store.update(PREFIXES + VOCAB + text)


def load(name, bulk):
    return lambda store, work: store.load(os.path.join(work, name), bulk=bulk,
                                          graph=f"{EX}L{'bulk' if bulk else 'plain'}")


def readers(store, work):
    for name in READERS:
        quads = name.endswith((".nq", ".trig"))  # these name their graph, ex:LG
        store.load(os.path.join(work, name), graph=None if quads else f"{EX}L{name.split('.')[1]}")


def validate(engine):
    def run(store, work):
        report = store.validate(os.path.join(WORKLOAD, "shapes.ttl"), engine=engine)
        return report["conforms"], report["violations"]
    return run


def policied(store, work):
    import quarndb
    policy = (quarndb.Policy().deny_predicate(EX + "secret", except_role="admin")
              .deny_predicate(V + "text", except_role="admin"))
    return answer(store.query("SELECT ?p (COUNT(*) AS ?n) WHERE { ?s ?p ?o } GROUP BY ?p",
                              policy=policy,
                              principal=quarndb.Principal(EX + "ada", roles=["staff"])))


LOADED = ("SELECT ?g (COUNT(*) AS ?n) WHERE { GRAPH ?g { ?s ?p ?o } "
          f'FILTER(STRSTARTS(STR(?g), "{EX}L")) }} GROUP BY ?g')
RATINGS = (f"SELECT ?p (COUNT(*) AS ?n) WHERE {{ VALUES ?p {{ <{V}rating1> <{EX}score> }} ?s ?p ?o }} "
           "GROUP BY ?p")
GRAPHS = (f"SELECT ?g (COUNT(*) AS ?n) WHERE {{ VALUES ?g {{ <{EX}G1> <{EX}G2> <{EX}G3> }} "
          "GRAPH ?g { ?s ?p ?o } } GROUP BY ?g")
# COPY then MOVE as one request: the store may be left before it, after it, or between the two.
COPIED = {f"{EX}G1": 30, f"{EX}G2": 30}

# name: (operation, the query that shows what it wrote or None, how much of a write a
# MemoryError may leave: "whole" (all or none), "batches" (whole batches of a load), or the
# states allowed besides the ones before and after)
OPERATIONS = {
    "validate adapted": (validate("adapted"), None, "whole"),
    "validate native": (validate("native"), None, "whole"),
    "bulk load": (load("more.nt", True), LOADED, "batches"),
    "load": (load("more.nt", False), LOADED, "batches"),
    "readers": (readers, LOADED, "batches"),
    "delete/insert where": (update("DELETE { ?r v:rating1 ?x } INSERT { ?r ex:score ?x } "
                                   "WHERE { ?r v:rating1 ?x }"), RATINGS, "whole"),
    "copy/move": (update("COPY ex:G1 TO ex:G2 ; MOVE ex:G2 TO ex:G3"), GRAPHS, [COPIED]),
    "group by": (query("SELECT (COUNT(*) AS ?groups) (SUM(?n) AS ?all) (MAX(?m) AS ?top) WHERE { "
                       "SELECT ?s (COUNT(*) AS ?n) (MAX(STR(?o)) AS ?m) WHERE { ?s ?p ?o } "
                       "GROUP BY ?s }"), None, "whole"),
    "distinct/order by": (query("SELECT DISTINCT ?t WHERE { ?r v:text ?t } ORDER BY DESC(?t)"),
                          None, "whole"),
    "policied query": (policied, None, "whole"),
    "geosparql": (operations.OPERATIONS["geosparql"][0], None, "whole"),
    "regex/replace": (query('SELECT (COUNT(*) AS ?n) (MAX(?x) AS ?top) WHERE { ?r v:text ?t '
                            'FILTER(REGEX(?t, "^[a-m][a-z]* [n-z]")) '
                            'BIND(REPLACE(?t, "([a-z]+) ([a-z]+)", "$2 $1") AS ?x) }'),
                      None, "whole"),
}


# The child.

def address_space():
    import resource
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * resource.getpagesize()


def probe(store, text):
    """What a write left, as {group: count}; {} for an operation that writes nothing."""
    if text is None:
        return {}
    return {str(next(iter(row.to_dict().values()))): row["n"] for row in store.query(PREFIXES + text)}


def say(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def child(work, kind, name, order, headroom):
    """Runs one cell, `headroom` MiB (or none, for the reference run), and says what happened:
    a line after the operation, another after the checks."""
    import gc
    import resource
    import quarndb
    operation, shows, _ = OPERATIONS[name]
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)

    def limit():
        if headroom is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space() + (headroom << 20), hard))

    with tempfile.TemporaryDirectory(dir=work) as own:
        path = None
        before = None
        try:
            if kind == "rocks":
                path = os.path.join(own, "db")
                shutil.copytree(os.path.join(work, "db"), path, copy_function=link_tables)
                if order == "before":
                    limit()
                store = quarndb.Store(path)
            else:
                store = quarndb.Store()
                store.load(os.path.join(work, "data.nq"))
            before = probe(store, shows)
            if order != "before" or kind != "rocks":
                limit()
            found = operation(store, work)
            outcome, found = "answer", digest(found)
        except MemoryError:
            outcome, found = "MemoryError", None
        except Exception as error:  # named in the report: running out of memory must not be one
            outcome, found = f"{type(error).__name__}: {error}", None
        say(outcome=outcome, answer=found, before=before, opened=before is not None)
        if before is None:
            return  # it could not open or load the store: nothing to check
        # The next small query, still under the limit: a MemoryError may come from the room the
        # failed request still holds, but not for long.
        tries = []
        for _ in range(5):
            gc.collect()
            try:
                tries.append(store.query(SMALL_QUERY))
                if tries[-1] is True:
                    break
            except Exception as error:
                left = (resource.getrlimit(resource.RLIMIT_AS)[0] - address_space()) >> 20
                tries.append(f"{type(error).__name__}: {error} ({left} MiB left to map)")
            time.sleep(0.4)
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        checks = {"tries": tries}

        def step(name, run):
            try:
                checks[name] = run()
            except Exception as error:
                checks[name] = f"{type(error).__name__}: {error}"

        step("probe", lambda: probe(store, shows))
        step("size", lambda: len(store))
        step("consistent", lambda: store.query(COUNT_ALL)[0]["n"] == len(store))
        step("close", store.close)
        if path:
            def reopen():
                with quarndb.Store(path) as again:
                    return [len(again), probe(again, shows), again.query(SMALL_QUERY)]
            step("reopened", reopen)
        say(**checks)


def link_tables(source, target):
    """A persistent store's tables are never written again: its copy links them."""
    if source.endswith(".sst"):
        os.link(source, target)
    else:
        shutil.copy2(source, target)


# The parent.

def run_child(work, env, kind, name, order, headroom, timeout):
    """The child's two reports (None for each it did not make), its status and standard error,
    and whether it ran out of time."""
    command = [sys.executable, os.path.abspath(__file__), "--child", work, kind, name, order,
               str(headroom)]
    return sweep.run_reporting(command, env, timeout)


def sound_write(allowed, before, reference, now):
    """Whether `now`, what a write left after a MemoryError, is one the operation allows."""
    if now in (before, reference):
        return True
    if allowed == "batches":
        return all(now.get(group, 0) in (before.get(group, 0), reference.get(group, 0))
                   or now.get(group, 0) % BATCH == 0 for group in set(now) | set(reference))
    return isinstance(allowed, list) and now in allowed


def verdict(reference, allowed, result):
    """The cell's class (one of CLASSES)
    and what shows it."""
    first, second, status, stderr, hung = result
    tail = " | ".join(stderr.strip().splitlines()[-3:])[-300:]
    if hung:
        return "hang", ("in the operation" if first is None else "in the checks") + f": {tail}"
    if first is None or status != 0 or (first["opened"] and second is None):
        return "death", f"{sweep.death(status, stderr)}: {tail}"
    if not first["opened"] and first["outcome"].startswith(("MemoryError", "BlockingIOError")):
        return "refused", "at the open or load"  # too little room for its caches or threads
    if first["outcome"] not in ("answer", "MemoryError"):
        return "error", first["outcome"][:200]
    if first["outcome"] == "answer" and first["answer"] != reference["answer"]:
        return "wrong", "another answer"
    if second["tries"][-1] is not True:
        return "wedged", (f"after {first['outcome']}, the next small query: "
                          f"{second['tries'][-1]!s:.150} ({len(second['tries'])} tries)")
    for step in ("probe", "size", "consistent", "close", "reopened"):
        if isinstance(second.get(step), str):
            return "wedged", f"{step} raises {second[step][:150]}"
    if not second["consistent"]:
        return "wrong", "a count disagrees with the size"
    now = {g: n for g, n in second["probe"].items()}
    if first["outcome"] == "answer" and now != reference["probe"]:
        return "wrong", f"wrote {now}, not {reference['probe']}"
    if first["outcome"] == "MemoryError" and not sound_write(allowed, first["before"],
                                                             reference["probe"], now):
        return "wrong", f"a MemoryError left {now} (before {first['before']}, after {reference['probe']})"
    if "reopened" in second and second["reopened"] != [second["size"], second["probe"], True]:
        return "wedged", f"reopened with {second['reopened']!s:.150}, closed with {second['size']}"
    return first["outcome"], ""


def reference_run(work, env, kind, name, timeout):
    first, second, status, stderr, _ = run_child(work, env, kind, name, "after", None, timeout)
    if not first or first["outcome"] != "answer" or not second:
        sys.exit(f"the reference run of {name} on the {kind} store did not answer: {first} "
                 f"{status} {stderr[-2000:]}")
    return dict(answer=first["answer"], probe=second["probe"])


def prepare(work, products):
    """The files the children read, and the persistent store; returns its size."""
    operations.prepare(work)  # the small store's files; its own db is replaced below
    shutil.rmtree(os.path.join(work, "db"))
    more = workload_source(tempfile.mkdtemp(dir=work), MORE_PRODUCTS)
    with open(more) as source, open(os.path.join(work, "more.nt"), "w") as out:
        for line in source:
            out.write(line.replace("http://bsbm.example.org/inst/", "http://bsbm.example.org/more/"))
    _, size = workload_store(work, products, extra=operations.base_quads())
    return size


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--products", type=int, default=16_000)
    parser.add_argument("--headrooms", default="30,50,80,120,170,250")
    parser.add_argument("--stores", default="memory,rocks")
    parser.add_argument("--orders", default="after")
    parser.add_argument("--ops", default="")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--child", nargs=5)
    args = parser.parse_args()
    if args.child:
        work, kind, name, order, headroom = args.child
        return child(work, kind, name, order, None if headroom == "None" else int(headroom))
    stores = args.stores.split(",")
    orders = args.orders.split(",")
    headrooms = [int(h) for h in args.headrooms.split(",")]
    names = [name for name in OPERATIONS if re.search(args.ops, name)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        size = prepare(work, args.products)
        pairs = [(kind, name) for kind in stores for name in names]
        references = dict(zip(pairs, pool.map(
            lambda pair: reference_run(work, env, *pair, args.timeout), pairs)))
        print(f"a store of {size} quads; references made in {time.monotonic() - started:.0f} s",
              flush=True)
        plan = [(kind, order, headroom, name) for kind in stores
                for order in (orders if kind == "rocks" else ["after"])
                for headroom in headrooms for name in names for _ in range(args.runs)]
        results = list(pool.map(lambda cell: (cell, run_child(
            work, env, cell[0], cell[3], cell[1], cell[2], args.timeout)), plan))
    report(results, references, headrooms, names, time.monotonic() - started)


LETTERS = dict(answer="a", MemoryError="M", refused="r", death="D", hang="H", wrong="W",
               wedged="S", error="E")
CLASSES = ("answer", "MemoryError", "refused", "death", "hang", "wrong", "wedged", "error")


def report(results, references, headrooms, names, elapsed):
    counts = collections.Counter()
    examples = collections.defaultdict(list)
    for (kind, order, headroom, name), result in results:
        found, why = verdict(references[(kind, name)], OPERATIONS[name][2], result)
        counts[(kind, order, headroom, name, found)] += 1
        counts[found] += 1
        if found not in ("answer", "MemoryError", "refused"):
            examples[found].append(f"{kind} {order} +{headroom} MB {name}: {why}")
    letters = ("a: answers, M: sound MemoryErrors, r: the open refused with MemoryError or "
               "BlockingIOError; D death, H hang, W wrong, S wedged, E other error")
    print(f"\nper cell ({letters}), {elapsed:.0f} s in all")
    for kind, order in sorted({(k, o) for (k, o, _, _), _ in results}):
        print(f"\n{kind} store, limit set {order} the open")
        print(f"  {'':22s}" + "".join(f"{f'+{h}':>9s}" for h in headrooms))
        for name in names:
            cells = []
            for h in headrooms:
                found = [(counts[(kind, order, h, name, c)], LETTERS[c]) for c in CLASSES]
                cells.append(" ".join(f"{n if n > 1 else ''}{letter}" for n, letter in found if n))
            cells = [f"{cell:>9s}" for cell in cells]
            print(f"  {name:22s}" + "".join(cells))
    print("\n" + ", ".join(f"{counts[c]} {c}" for c in CLASSES) + f" of {len(results)} cells")
    for found, lines in examples.items():
        print(f"\n{found}:")
        for line in lines:
            print("  " + line)


if __name__ == "__main__":
    main()
