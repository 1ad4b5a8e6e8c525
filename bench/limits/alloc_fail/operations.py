"""The operations the allocation-failure sweep runs, the small store they run on, and the child
process that runs one of them with an allocation failed.

    python operations.py WORK KIND OPERATION MODE N

runs OPERATION on a store of KIND ("memory", or "rocks": a copy of WORK/db made by `prepare`)
with the preloaded library armed to fail the N-th allocation (MODE "nth") or every one from the
N-th (MODE "from"), then disarms it and checks the store. It prints two JSON lines: the
operation's outcome, then the checks'. N of preload.NEVER fails nothing and counts the
operation's allocations (the reference run)."""
import hashlib
import json
import os
import shutil
import sys
import tempfile

from preload import Arm

EX = "http://example.org/"
GEO = "http://www.opengis.net/ont/geosparql#"
PREFIXES = (f"PREFIX ex: <{EX}> PREFIX geo: <{GEO}> "
            "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
            "PREFIX uom: <http://www.opengis.net/def/uom/OGC/1.0/> ")
SUBJECTS = 40
GRAPH_QUADS = 30
LOADED = 60
SEED_ASK = f"ASK {{ <{EX}seed> <{EX}p> \"v\" }}"
ALL_QUADS = "SELECT ?g ?s ?p ?o WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }"


def base_quads():
    """The store every operation starts from, as N-Quads lines: no blank nodes, so that two
    stores of the same quads read back the same."""
    lines = [f'<{EX}seed> <{EX}p> "v" .']
    for i in range(SUBJECTS):
        s = f"<{EX}s{i}>"
        lines += [f"{s} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}C{i % 3}> .",
                  f'{s} <{EX}n> "{i}"^^<http://www.w3.org/2001/XMLSchema#integer> .',
                  f'{s} <{EX}label> "label {i}"@en .',
                  f'{s} <{EX}secret> "s{i}" .',
                  f'{s} <{GEO}asWKT> "POINT({i % 10} {i // 10})"^^<{GEO}wktLiteral> .']
    lines += [f'<{EX}g{i}> <{EX}q> "{i}"^^<http://www.w3.org/2001/XMLSchema#integer> <{EX}G1> .'
              for i in range(GRAPH_QUADS)]
    return "\n".join(lines) + "\n"


def loaded_rows():
    return [(f"{EX}l{i}", f"{EX}m", f"value {i}") for i in range(LOADED)]


def load_files():
    """The same quads in each syntax the readers take, in the default graph but for the
    N-Quads and TriG files, which name ex:LG."""
    rows = loaded_rows()
    nt = "".join(f'<{s}> <{p}> "{o}" .\n' for s, p, o in rows)
    turtle = f"@prefix ex: <{EX}> .\n" + "".join(f'ex:l{i} ex:m "{o}" .\n'
                                                  for i, (_, _, o) in enumerate(rows))
    xml = ('<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
           f' xmlns:ex="{EX}">\n'
           + "".join(f'  <rdf:Description rdf:about="{s}"><ex:m>{o}</ex:m></rdf:Description>\n'
                     for s, _, o in rows) + "</rdf:RDF>\n")
    jsonld = json.dumps([{"@id": s, p: [{"@value": o}]} for s, p, o in rows])
    return {
        "data.nt": nt,
        "data.nq": "".join(f'<{s}> <{p}> "{o}" <{EX}LG> .\n' for s, p, o in rows),
        "data.ttl": turtle,
        "data.n3": turtle,
        "data.trig": f"@prefix ex: <{EX}> .\nex:LG {{\n" + turtle.split("\n", 1)[1] + "}\n",
        "data.rdf": xml,
        "data.jsonld": jsonld,
    }


SHAPES = f"""@prefix sh: <http://www.w3.org/ns/shacl#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
@prefix ex: <{EX}> .
ex:Shape a sh:NodeShape ; sh:targetClass ex:C0 ;
  sh:property [ sh:path ex:n ; sh:datatype xsd:integer ; sh:maxInclusive 20 ] ;
  sh:property [ sh:path ex:label ; sh:minCount 1 ; sh:pattern "^label [0-9]$" ] ;
  sh:property [ sh:path ex:secret ; sh:in ( "s0" "s3" "s6" ) ] .
ex:Typed a sh:NodeShape ; sh:targetSubjectsOf ex:secret ;
  sh:property [ sh:path ex:secret ; sh:maxCount 1 ; sh:minLength 2 ] .
"""


def prepare(work):
    """Writes the files the operations read into `work`, and the persistent store the rocks
    children copy, `work`/db. Returns nothing; raises on failure."""
    import quarndb
    with open(os.path.join(work, "base.nq"), "w") as out:
        out.write(base_quads())
    for name, text in load_files().items():
        with open(os.path.join(work, name), "w") as out:
            out.write(text)
    with open(os.path.join(work, "shapes.ttl"), "w") as out:
        out.write(SHAPES)
    with quarndb.Store(os.path.join(work, "db")) as store:
        store.load(os.path.join(work, "base.nq"))


def rows(answer):
    """A SELECT's rows, an ASK's bool or a CONSTRUCT's lines, in an order of their own."""
    if isinstance(answer, list):
        return sorted(repr(sorted(row.to_dict().items())) if hasattr(row, "to_dict") else row
                      for row in answer)
    return answer


def query(text, **options):
    def run(store, work):
        return rows(store.query(PREFIXES + text, **options))
    return run


def update(text):
    return lambda store, work: store.update(PREFIXES + text)


def load(name, bulk=False):
    return lambda store, work: store.load(os.path.join(work, name), bulk=bulk)


def validate(engine):
    def run(store, work):
        return store.validate(os.path.join(work, "shapes.ttl"), engine=engine)
    return run


def policied(text):
    def run(store, work):
        import quarndb
        policy = quarndb.Policy().deny_predicate(EX + "secret", except_role="admin")
        return rows(store.query(PREFIXES + text, policy=policy,
                                principal=quarndb.Principal(EX + "ada", roles=["staff"])))
    return run


# name: (operation, whether it writes)
OPERATIONS = {
    "validate adapted": (validate("adapted"), False),
    "validate native": (validate("native"), False),
    "bulk load": (load("data.nt", bulk=True), True),
    **{f"load {name.split('.')[1]}": (load(name), True) for name in load_files()},
    "delete/insert where": (update("DELETE { ?s ex:n ?n } INSERT { ?s ex:m ?n } "
                                   "WHERE { ?s ex:n ?n FILTER(?n < 25) }"), True),
    "copy": (update("COPY ex:G1 TO ex:G2"), True),
    "move": (update("MOVE ex:G1 TO ex:G3"), True),
    "group by": (query("SELECT ?c (COUNT(*) AS ?k) (SUM(?n) AS ?t) (MAX(?l) AS ?m) "
                       "WHERE { ?s a ?c ; ex:n ?n ; ex:label ?l } GROUP BY ?c"), False),
    "distinct": (query("SELECT DISTINCT ?c ?p WHERE { ?s a ?c ; ?p ?o }"), False),
    "order by": (query("SELECT ?s ?l WHERE { ?s ex:label ?l } ORDER BY DESC(?l) ?s"), False),
    "policied query": (policied("SELECT ?s ?p ?o WHERE { ?s ?p ?o }"), False),
    "geosparql": (query("SELECT ?s ?d WHERE { ?s geo:asWKT ?w "
                        'FILTER(geof:sfIntersects(?w, geof:buffer("POINT(4 2)"^^geo:wktLiteral, '
                        "200000, uom:metre))) "
                        'BIND(geof:distance(?w, "POINT(0 0)"^^geo:wktLiteral, uom:metre) AS ?d) }'),
                  False),
    "regex/replace": (query('SELECT ?s (REPLACE(?l, "label ([0-9]+)", "L$1") AS ?r) '
                            'WHERE { ?s ex:label ?l FILTER(REGEX(?l, "^label [1-3]")) }'), False),
}


def digest(value):
    return hashlib.sha256(repr(value).encode()).hexdigest()[:16]


def state(store):
    """The digest of every quad of the store."""
    return digest(rows(store.query(ALL_QUADS)))


def say(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def child(work, kind, name, mode, n):
    import quarndb
    operation, _ = OPERATIONS[name]
    arm = Arm()
    with tempfile.TemporaryDirectory(dir=work) as own:
        path = None
        if kind == "rocks":
            path = os.path.join(own, "db")
            shutil.copytree(os.path.join(work, "db"), path)
            store = quarndb.Store(path)
        else:
            store = quarndb.Store()
            store.load(os.path.join(work, "base.nq"))
        before = state(store)
        answer = None
        try:
            arm.arm(mode, n)
            try:
                answer = operation(store, work)
            finally:
                counted, failed = arm.disarm()
            outcome = "answer"
        except MemoryError:
            outcome = "MemoryError"
        except Exception as error:  # named in the report: a failed allocation must not be one
            outcome = f"{type(error).__name__}: {error}"
        say(outcome=outcome, counted=counted, failed=failed,
            answer=digest(answer) if outcome == "answer" else None, before=before)
        say(**checks(store, path))


def checks(store, path):
    """The seed answers, a count agrees with the store's size, and a persistent store closes and
    opens with the same quads; an error in a step is named in the step's place."""
    import quarndb
    found = {}

    def step(name, run):
        try:
            found[name] = run()
        except Exception as error:
            found[name] = f"{type(error).__name__}: {error}"

    step("ask", lambda: store.query(SEED_ASK))
    step("after", lambda: state(store))
    step("consistent", lambda: len(store) == store.query(
        "SELECT (COUNT(*) AS ?n) WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }")[0]["n"])
    step("close", store.close)
    found["reopened"] = found["after"]
    if path:
        def reopen():
            with quarndb.Store(path) as again:
                return state(again)
        step("reopened", reopen)
    return found

if __name__ == "__main__":
    import faulthandler
    faulthandler.dump_traceback_later(float(os.environ.get("ALLOC_FAIL_HANG", 3600)))
    work, kind, name, mode, n = sys.argv[1:6]
    child(work, kind, name, mode, int(n))
