"""Runs the W3C SPARQL query evaluation tests of every sparql11 and sparql12 folder (or, when
asked, of the sparql10 suite) end to end through the public Python API: the data goes in with
Store.load, the query runs with Store.query, and the answer is compared with the expected
results up to blank-node renaming (solutions as a multiset; under an ORDER BY of plain
variables, their values in the expected order)."""
import json
import re
import os
import sys
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import w3c  # noqa: E402  (first: it brings in the quarndb under test)
import quarndb  # noqa: E402

FOLDERS = ["sparql11/" + f for f in (
    "aggregates", "bind", "bindings", "cast", "construct", "csv-tsv-res", "exists", "functions",
    "grouping", "json-res", "negation", "project-expression", "property-path", "subquery")] + [
    "sparql12/" + f for f in (
        "codepoint-escapes", "eval-triple-terms", "expression", "grouping", "lang-basedir", "rdf11")]
# The evaluation folders of the SPARQL 1.0 suite, run instead of the others when "sparql10"
# follows the known failures file.
SPARQL10_FOLDERS = ["sparql10/" + f for f in (
    "algebra", "ask", "basic", "bnode-coreference", "boolean-effective-value", "bound", "cast",
    "construct", "dataset", "distinct", "expr-builtin", "expr-equals", "expr-ops", "graph", "i18n",
    "open-world", "optional", "optional-filter", "reduced", "regex", "solution-seq", "sort",
    "triple-match", "type-promotion")]
# Folders whose tests need what this store does not offer: entailment regimes, and SERVICE,
# which would fetch over the network. They are counted as skipped.
SKIPPED_FOLDERS = ["sparql11/entailment", "sparql11/service"]
QT = "http://www.w3.org/2001/sw/DataAccess/tests/test-query#"
RS = "http://www.w3.org/2001/sw/DataAccess/tests/result-set#"
SRX = "{http://www.w3.org/2005/sparql-results#}"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
ITS_DIR = "{http://www.w3.org/2005/11/its}dir"


def solution_items(solutions):
    """A list of solutions (each a list of (variable, term)) as items: each solution a blank
    node with one item per binding, so that comparing items compares the multiset."""
    items = []
    for n, solution in enumerate(solutions):
        node = ("bnode", f"solution-{n}")
        items.append(("solution", node))
        items.extend(("binding", node, var, value) for var, value in solution)
    return items


def distinct_solutions(items):
    """The solution items with each solution kept once (a test of lax cardinality, where
    REDUCED may keep any number of copies)."""
    bindings = {}
    for item in items:
        if item[0] == "solution":
            bindings.setdefault(item[1], [])
        else:
            bindings.setdefault(item[1], []).append(item[2:])
    unique = {tuple(sorted(b, key=repr)): b for b in bindings.values()}
    return solution_items(list(unique.values()))


def order_variables(text):
    """The variables of the query's ORDER BY when it orders by plain variables only (?x,
    ASC(?x), DESC(?x)); none otherwise. Only the text after the last "}" is read: the modifiers
    of the query itself stand there."""
    tail = text[text.rfind("}") + 1:]
    clause = re.search(r"\bORDER\s+BY\b(.*?)(?:\bLIMIT\b|\bOFFSET\b|$)", tail, re.S | re.I)
    if not clause:
        return []
    condition = r"\s*(?:(?:ASC|DESC)\s*\(\s*\?(\w+)\s*\)|\?(\w+))"
    if not re.fullmatch(f"(?:{condition})+\\s*", clause.group(1), re.I):
        return []
    return [a or b for a, b in re.findall(condition, clause.group(1), re.I)]


def order_keys(items, variables):
    """The values of `variables` solution by solution (None unbound, blank nodes all alike),
    for comparing the order of two answers."""
    values = {}
    for item in items:
        if item[0] == "solution":
            values[item[1]] = {}
        else:
            values[item[1]][item[2]] = "_:" if item[3][0] == "bnode" else item[3]
    return [tuple(bindings.get(v) for v in variables) for bindings in values.values()]

# ---- expected results


def srx_term(element):
    tag = element.tag[len(SRX):]
    if tag == "uri":
        return ("iri", element.text or "")
    if tag == "bnode":
        return ("bnode", element.text)
    if tag == "literal":
        return w3c.literal(element.text or "", element.get("datatype"), element.get(XML_LANG),
                           element.get(ITS_DIR))
    parts = {child.tag[len(SRX):]: srx_term(child[0]) for child in element}
    return ("triple", parts["subject"], parts["predicate"], parts["object"])


def read_srx(path):
    root = ET.parse(path).getroot()
    boolean = root.find(SRX + "boolean")
    if boolean is not None:
        return boolean.text.strip() == "true"
    results = root.find(SRX + "results")
    return solution_items([[(b.get("name"), srx_term(b[0])) for b in r.findall(SRX + "binding")]
                           for r in results.findall(SRX + "result")])


def srj_term(value):
    kind = value["type"]
    if kind == "uri":
        return ("iri", value["value"])
    if kind == "bnode":
        return ("bnode", value["value"])
    if kind == "triple":
        v = value["value"]
        return ("triple", srj_term(v["subject"]), srj_term(v["predicate"]), srj_term(v["object"]))
    return w3c.literal(value["value"], value.get("datatype"), value.get("xml:lang"),
                       value.get("its:dir") or value.get("direction"))


def read_srj(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    if "boolean" in doc:
        return doc["boolean"]
    return solution_items([[(var, srj_term(v)) for var, v in b.items()]
                           for b in doc["results"]["bindings"]])


def tsv_term(cell):
    """A TSV cell: a term in N-Triples form, or a bare number or boolean as Turtle writes them."""
    if cell[0] in '<_"':
        return w3c.term(cell)
    if cell in ("true", "false"):
        return w3c.literal(cell, w3c.XSD + "boolean")
    if re.fullmatch(r"[+-]?\d+", cell):
        return w3c.literal(cell, w3c.XSD + "integer")
    if re.fullmatch(r"[+-]?\d*\.\d+", cell):
        return w3c.literal(cell, w3c.XSD + "decimal")
    return w3c.literal(cell, w3c.XSD + "double")


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    names = [v[1:] for v in lines[0].split("\t")]
    return solution_items([[(name, tsv_term(cell)) for name, cell in zip(names, line.split("\t")) if cell]
                           for line in lines[1:] if line])


def read_rdf_results(path, iri):
    """A result set written with the rs: vocabulary, or the graph itself; and whether the
    solutions come in the answer's order (each carries an rs:index)."""
    store = quarndb.Store()
    w3c.load_with_base(store, path, iri)
    prefix = f"PREFIX rs: <{RS}> "
    if not store.query(prefix + "ASK { ?rs a rs:ResultSet }"):
        return answer_items(store.query("CONSTRUCT { ?s ?p ?o } WHERE { ?s ?p ?o }")), False
    booleans = store.query(prefix + "SELECT ?b WHERE { ?rs rs:boolean ?b }")
    if booleans:
        return booleans[0]["b"], False
    solutions = {}
    rows = store.query(prefix + "SELECT ?sol ?i ?var ?val WHERE { ?rs rs:solution ?sol "
                       "OPTIONAL { ?sol rs:index ?i } "
                       "OPTIONAL { ?sol rs:binding ?b . ?b rs:variable ?var ; rs:value ?val } }")
    for row in rows:
        index, bindings = solutions.setdefault(row.term("sol"), (row["i"], []))
        if row["var"] is not None:
            bindings.append((row["var"], w3c.term(row.term("val"))))
    ordered = all(index is not None for index, _ in solutions.values())
    in_order = sorted(solutions.values(), key=lambda s: s[0]) if ordered else solutions.values()
    return solution_items([bindings for _, bindings in in_order]), ordered

# ---- one test


def answer_items(answer):
    if isinstance(answer, bool):
        return answer
    if answer and isinstance(answer[0], str):
        return sorted(set(w3c.triple_terms(t) for t in answer))  # a graph: a set of triples
    return solution_items([[(v, w3c.term(row.term(v))) for v in row.variables
                            if row.term(v) is not None] for row in answer])


def run_test(manifest, suite, test):
    prefix = f"PREFIX mf: <{w3c.MF}> PREFIX qt: <{QT}> "
    action = f"<{test}> mf:action ?a ."
    queries = manifest.query(prefix + f"SELECT ?q WHERE {{ {action} ?a qt:query ?q }}")
    results = manifest.query(prefix + f"SELECT ?r WHERE {{ <{test}> mf:result ?r }}")
    if len(queries) != 1 or len(results) != 1:
        return "the test names no query or no result"
    store = w3c.store_under_test()
    for row in manifest.query(prefix + f"SELECT ?d WHERE {{ {action} ?a qt:data ?d }}"):
        w3c.load_with_base(store, suite.local(row["d"]), row["d"])
    for row in manifest.query(prefix + f"SELECT ?g WHERE {{ {action} ?a qt:graphData ?g }}"):
        w3c.load_with_base(store, suite.local(row["g"]), row["g"], graph=row["g"])
    query = queries[0]["q"]
    with open(suite.local(query), encoding="utf-8") as f:
        text = f.read()
    # A test without data names its files in FROM and FROM NAMED: each is loaded as the graph
    # of that name, which the query's dataset then takes.
    for name in re.findall(r"\bFROM\s+(?:NAMED\s+)?<([^>]*)>", text, re.IGNORECASE):
        graph = urllib.parse.urljoin(query, name)
        if graph.startswith(suite.iri):
            w3c.load_with_base(store, suite.local(graph), graph, graph=graph)
    got = answer_items(store.query(text, base_iri=query))

    result = results[0]["r"]
    path = suite.local(result)
    extension = os.path.splitext(path)[1]
    ordered = True
    if extension == ".srx":
        expected = read_srx(path)
    elif extension == ".srj":
        expected = read_srj(path)
    elif extension == ".tsv":
        expected = read_tsv(path)
    elif extension == ".csv":
        return "CSV results lose term types and are not read by this runner"
    else:
        expected, ordered = read_rdf_results(path, result)
    if isinstance(expected, bool) or isinstance(got, bool):
        return None if got == expected else f"boolean {got}, expected {expected}"
    lax = manifest.query(prefix + f"ASK {{ <{test}> mf:resultCardinality mf:LaxCardinality }}")
    if lax:
        got, expected = distinct_solutions(got), distinct_solutions(expected)
    if not w3c.same(got, expected):
        return f"answer differs:\n  got      {sorted(map(repr, got))}\n  expected {sorted(map(repr, expected))}"
    order = order_variables(text)
    if ordered and order and order_keys(got, order) != order_keys(expected, order):
        return "the solutions are not in the order of ORDER BY"
    return None


def main():
    sparql10 = sys.argv[3:] == ["sparql10"]
    if sparql10:
        del sys.argv[3]
    root, known = w3c.main_args()
    summary = w3c.Summary(known)
    for folder in SPARQL10_FOLDERS if sparql10 else FOLDERS + SKIPPED_FOLDERS:
        suite = w3c.Suite(root, "sparql/" + folder)
        entries, manifest = w3c.read_manifest(suite)
        for test, kind, _name in entries:
            if kind != w3c.MF + "QueryEvaluationTest" or folder in SKIPPED_FOLDERS:
                summary.skip(folder)
                continue
            summary.record(folder, test, w3c.run(test, lambda: run_test(manifest, suite, test)))
    return summary.finish()


if __name__ == "__main__":
    sys.exit(main())
