"""Runs the W3C SHACL validation tests (the SHACL 1.0 core suite, then the SHACL 1.2 draft
suite, and for the adapted engine the SHACL-SPARQL suite) through the public Python API: each
test's data graph is loaded into a fresh store with Store.load, its shapes file is validated
with Store.validate(..., engine=E), E the engine named by QUARN_SHACL_ENGINE ("native" when
unset), and the answer's "conforms" and "violations" are compared with the expected report's
sh:conforms and its number of sh:result entries; a test whose expected result is sht:Failure
expects Store.validate to raise QuarnError."""
import os
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sparql_update"))
import w3c  # noqa: E402  (first: it brings in the quarndb under test)
import quarndb  # noqa: E402

ENGINE = os.environ.get("QUARN_SHACL_ENGINE", "native")
CORE = ["complex", "misc", "node", "path", "property", "targets", "validation-reports"]
SPARQL = ["component", "node", "pre-binding", "property"]
# (suite, folder of the suite, its test folders, the engines that run them). The SHACL 1.2 copy
# lacks some files; its two complex tests are the 1.0 ones. The native engine does not run
# SHACL-SPARQL.
SUITES = [("shacl-tests", "data-shapes-test-suite/tests/core", CORE, ("native", "adapted")),
          ("shacl12-tests", "core", CORE, ("native", "adapted")),
          ("shacl-tests", "data-shapes-test-suite/tests/sparql", SPARQL, ("adapted",))]
# Tests are named "<suite>/<folder>/<test>", the SHACL-SPARQL ones "<suite>/sparql/<folder>/<test>".
FAILURE = "http://www.w3.org/ns/shacl-test#Failure"
PREFIXES = ("PREFIX mf: <http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#> "
            "PREFIX sht: <http://www.w3.org/ns/shacl-test#> "
            "PREFIX sh: <http://www.w3.org/ns/shacl#> ")


def file_iri(path):
    """The IRI Store.validate reads a shapes file with as its base."""
    return "file://" + urllib.parse.quote(os.path.normpath(os.path.abspath(path)), safe="/")


def test_files(folder):
    """The test files a folder's manifest includes (every .ttl file of the folder when it has
    no manifest), in manifest order."""
    manifest = os.path.join(folder, "manifest.ttl")
    if not os.path.exists(manifest):
        return sorted(os.path.join(folder, f) for f in os.listdir(folder)
                      if f.endswith(".ttl") and not f.endswith(("-data.ttl", "-shapes.ttl")))
    store = quarndb.Store()
    w3c.load_with_base(store, manifest, file_iri(manifest))
    rows = store.query(PREFIXES + "SELECT ?f WHERE { ?m mf:include ?f }")
    files = [urllib.parse.unquote(r["f"][len("file://"):]) for r in rows]
    with open(manifest, encoding="utf-8") as f:
        text = f.read()
    return sorted(files, key=lambda p: text.find("<" + os.path.basename(p) + ">"))


def tests_of(path):
    """(name, data file, shapes file, conforms, result count) of every sht:Validate entry;
    conforms is None where the test expects a failure."""
    store = quarndb.Store()
    w3c.load_with_base(store, path, file_iri(path))
    rows = store.query(PREFIXES + """
        SELECT ?t ?data ?shapes ?report ?conforms (COUNT(?r) AS ?results) WHERE {
          ?t a sht:Validate ; mf:action ?a ; mf:result ?report .
          ?a sht:dataGraph ?data ; sht:shapesGraph ?shapes .
          OPTIONAL { ?report sh:conforms ?conforms }
          OPTIONAL { ?report sh:result ?r }
        } GROUP BY ?t ?data ?shapes ?report ?conforms""")
    local = lambda iri: urllib.parse.unquote(iri[len("file://"):])  # noqa: E731
    return [(r["t"].rsplit("/", 1)[-1], local(r["data"]), local(r["shapes"]),
             None if r["report"] == FAILURE else r["conforms"] in (True, "true"),
             int(r["results"])) for r in rows if r["report"] == FAILURE or r["conforms"] is not None]


def run_test(data, shapes, conforms, results):
    store = w3c.store_under_test()
    w3c.load_with_base(store, data, file_iri(data))
    if conforms is None:
        try:
            got = store.validate(shapes, engine=ENGINE)
        except quarndb.QuarnError:
            return None
        return f"got {got}, expected a failure"
    got = store.validate(shapes, engine=ENGINE)
    expected = {"conforms": conforms, "violations": results, "engine": ENGINE}
    if got != expected:
        return f"got {got}, expected {expected}"
    return None


def main():
    root, known = w3c.main_args()
    summary = w3c.Summary(known)
    for suite, top, folders, engines in SUITES:
        if ENGINE not in engines:
            continue
        for folder in folders:
            path = os.path.join(root, suite, top, folder)
            if not os.path.isdir(path):
                continue
            group = f"{suite}/sparql/{folder}" if folders is SPARQL else f"{suite}/{folder}"
            for test_file in test_files(path):
                if not os.path.exists(test_file):
                    summary.skip(group)
                    continue
                for name, data, shapes, conforms, results in tests_of(test_file):
                    test = f"{group}/{name}"
                    if not (os.path.exists(data) and os.path.exists(shapes)):
                        summary.skip(group)
                        continue
                    summary.record(group, test, w3c.run(
                        test, lambda: run_test(data, shapes, conforms, results)))
    return summary.finish()


if __name__ == "__main__":
    sys.exit(main())
