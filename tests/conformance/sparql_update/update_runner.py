"""Runs the W3C SPARQL 1.1 update evaluation tests through the public Python API: each test's
store is filled with Store.load, the request applied with Store.update, and every quad of the
store compared with the expected store up to blank-node renaming."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import w3c  # noqa: E402  (first: it brings in the quarndb under test)
import quarndb  # noqa: E402

FOLDERS = ["basic-update", "add", "copy", "move", "clear", "drop", "delete", "delete-data",
           "delete-where", "delete-insert", "update-silent"]
UT = "http://www.w3.org/2009/sparql/tests/test-update#"
PREFIXES = (f"PREFIX mf: <{w3c.MF}> PREFIX ut: <{UT}> "
            "PREFIX rdfs: <http://www.w3.org/2000/01/rdf-schema#> ")


def fill(manifest, suite, test, part):
    """A store holding the default and named graphs that the test's action or result names."""
    store = w3c.store_under_test()
    node = f"<{test}> mf:{part} ?x ."
    for row in manifest.query(PREFIXES + f"SELECT ?d WHERE {{ {node} ?x ut:data ?d }}"):
        w3c.load_with_base(store, suite.local(row["d"]), row["d"])
    rows = manifest.query(PREFIXES + f"SELECT ?g ?label WHERE {{ {node} ?x ut:graphData ?gd . "
                                     "?gd ut:graph ?g OPTIONAL { ?gd rdfs:label ?label } }")
    for row in rows:
        w3c.load_with_base(store, suite.local(row["g"]), row["g"], graph=row["label"] or row["g"])
    return store


def quads(store):
    rows = store.query("SELECT ?s ?p ?o ?g WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }")
    return [tuple(w3c.term(row.term(v)) for v in ("s", "p", "o", "g")) for row in rows]


def run_test(manifest, suite, test):
    requests = manifest.query(PREFIXES + f"SELECT ?r WHERE {{ <{test}> mf:action ?a . ?a ut:request ?r }}")
    if len(requests) != 1:
        return "the action names no request"
    request = requests[0]["r"]
    store = fill(manifest, suite, test, "action")
    with open(suite.local(request), encoding="utf-8") as f:
        store.update(f.read(), base_iri=request)
    got, expected = quads(store), quads(fill(manifest, suite, test, "result"))
    if not w3c.same(got, expected):
        return f"store differs:\n  got      {sorted(map(repr, got))}\n  expected {sorted(map(repr, expected))}"
    return None


def run_negative_syntax(suite, test, manifest):
    rows = manifest.query(PREFIXES + f"SELECT ?r WHERE {{ <{test}> mf:action ?r }}")
    with open(suite.local(rows[0]["r"]), encoding="utf-8") as f:
        text = f.read()
    try:
        quarndb.Store().update(text, base_iri=rows[0]["r"])
    except quarndb.SyntaxError:
        return None
    return "the request was accepted"


def main():
    root, known = w3c.main_args()
    summary = w3c.Summary(known)
    for folder in FOLDERS:
        suite = w3c.Suite(root, "sparql/sparql11/" + folder)
        entries, manifest = w3c.read_manifest(suite)
        for test, kind, _name in entries:
            if kind == w3c.MF + "UpdateEvaluationTest":
                body = lambda: run_test(manifest, suite, test)  # noqa: E731
            elif kind == w3c.MF + "NegativeSyntaxTest11":
                body = lambda: run_negative_syntax(suite, test, manifest)  # noqa: E731
            else:
                summary.skip(folder)
                continue
            summary.record(folder, test, w3c.run(test, body))
    return summary.finish()


if __name__ == "__main__":
    sys.exit(main())
