"""Runs the W3C SHACL core validation tests (the SHACL 1.0 suite, then the SHACL 1.2 draft
suite) through the public Python API: each test's data graph is loaded into a fresh store with
Store.load, its shapes file is validated with Store.validate(..., engine=E), E the engine
named by QUARN_SHACL_ENGINE ("native" when unset), and the answer's "conforms" and "violations" are compared with the expected report's sh:conforms and
its number of sh:result entries."""
import os
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sparql_update"))
import w3c  # noqa: E402  (first: it brings in the quarndb under test)
import quarndb  # noqa: E402

ENGINE = os.environ.get("QUARN_SHACL_ENGINE", "native")
FOLDERS = ["complex", "misc", "node", "path", "property", "targets", "validation-reports"]
# The SHACL 1.2 copy lacks these files; its two complex tests are the 1.0 ones.
SUITES = [("shacl-tests", "data-shapes-test-suite/tests/core"), ("shacl12-tests", "core")]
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
    """(name, data file, shapes file, conforms, result count) of every sht:Validate entry."""
    store = quarndb.Store()
    w3c.load_with_base(store, path, file_iri(path))
    rows = store.query(PREFIXES + """
        SELECT ?t ?data ?shapes ?conforms (COUNT(?r) AS ?results) WHERE {
          ?t a sht:Validate ; mf:action ?a ; mf:result ?report .
          ?a sht:dataGraph ?data ; sht:shapesGraph ?shapes .
          ?report sh:conforms ?conforms .
          OPTIONAL { ?report sh:result ?r }
        } GROUP BY ?t ?data ?shapes ?conforms""")
    local = lambda iri: urllib.parse.unquote(iri[len("file://"):])  # noqa: E731
    return [(r["t"].rsplit("/", 1)[-1], local(r["data"]), local(r["shapes"]),
             r["conforms"] in (True, "true"), int(r["results"])) for r in rows]


def run_test(data, shapes, conforms, results):
    store = w3c.store_under_test()
    w3c.load_with_base(store, data, file_iri(data))
    got = store.validate(shapes, engine=ENGINE)
    expected = {"conforms": conforms, "violations": results, "engine": ENGINE}
    if got != expected:
        return f"got {got}, expected {expected}"
    return None


def main():
    root, known = w3c.main_args()
    summary = w3c.Summary(known)
    for suite, core in SUITES:
        for folder in FOLDERS:
            path = os.path.join(root, suite, core, folder)
            if not os.path.isdir(path):
                continue
            for test_file in test_files(path):
                if not os.path.exists(test_file):
                    summary.skip(f"{suite}/{folder}")
                    continue
                for name, data, shapes, conforms, results in tests_of(test_file):
                    test = f"{suite}/{folder}/{name}"
                    if not (os.path.exists(data) and os.path.exists(shapes)):
                        summary.skip(f"{suite}/{folder}")
                        continue
                    summary.record(f"{suite}/{folder}", test, w3c.run(
                        test, lambda: run_test(data, shapes, conforms, results)))
    return summary.finish()


if __name__ == "__main__":
    sys.exit(main())
