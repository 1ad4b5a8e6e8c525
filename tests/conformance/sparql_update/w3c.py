"""Shared pieces of the W3C SPARQL runners that drive the public Python API: reading the suites'
Turtle manifests through Store.load and Store.query, loading test data, N-Triples terms as
tuples, blank-node-insensitive comparison, and the pass/fail summary."""
import atexit
import decimal
import importlib.util
import os
import re
import shutil
import sys
import tempfile


def _import_built_module():
    """Under CTest the extension comes straight from the build tree: QUARN_MODULE names the
    built _quarndb library and QUARN_PACKAGE the source folder of the quarndb package."""
    module_path, package = os.environ.get("QUARN_MODULE"), os.environ.get("QUARN_PACKAGE")
    if not module_path or not package:
        return
    spec = importlib.util.spec_from_file_location("quarndb._quarndb", module_path)
    extension = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(extension)
    sys.modules["quarndb._quarndb"] = extension
    spec = importlib.util.spec_from_file_location(
        "quarndb", os.path.join(package, "__init__.py"), submodule_search_locations=[package])
    module = importlib.util.module_from_spec(spec)
    sys.modules["quarndb"] = module
    spec.loader.exec_module(module)


_import_built_module()
import quarndb  # noqa: E402

PUBLISHED = "https://w3c.github.io/rdf-tests/"
XSD = "http://www.w3.org/2001/XMLSchema#"
MF = "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#"

# ---- files

class Suite:
    """One folder of the suites: local paths and published IRIs map onto each other."""

    def __init__(self, root, relative):
        self.relative = relative
        self.path = os.path.join(root, "rdf-tests", relative)
        self.iri = PUBLISHED + relative + "/"

    def local(self, iri):
        if not iri.startswith(self.iri):
            raise ValueError(f"{iri} is outside {self.iri}")
        return os.path.join(self.path, iri[len(self.iri):])


def load_with_base(store, path, base, graph=None):
    """Store.load takes no base IRI: a Turtle-family file is copied with a @base line first,
    and an RDF/XML file with an xml:base on its root element, so that relative IRIs resolve
    as the suite published them."""
    ext = os.path.splitext(path)[1].lower()
    if ext not in (".ttl", ".trig", ".n3", ".rdf"):
        return store.load(path, graph=graph)
    with open(path, "rb") as f:
        text = f.read()
    if ext == ".rdf":
        if b"xml:base" not in text:
            text = re.sub(rb"<rdf:RDF\b", b'<rdf:RDF xml:base="' + base.encode() + b'"', text, count=1)
    else:
        text = f"@base <{base}> .\n".encode() + text
    with tempfile.NamedTemporaryFile(suffix=ext, delete=False) as tmp:
        tmp.write(text)
    try:
        return store.load(tmp.name, graph=graph)
    finally:
        os.unlink(tmp.name)


def read_manifest(suite):
    """(test IRI, type IRI, name) of every entry of the folder's manifest, in manifest order,
    and the store holding the manifest for further questions."""
    store = quarndb.Store()
    load_with_base(store, os.path.join(suite.path, "manifest.ttl"), suite.iri + "manifest.ttl")
    rdf = "PREFIX rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> "
    heads = store.query(rdf + f"PREFIX mf: <{MF}> SELECT ?list WHERE {{ ?m mf:entries ?list }}")
    cells = {r.term("c"): (r["first"], r.term("rest")) for r in store.query(
        rdf + "SELECT ?c ?first ?rest WHERE { ?c rdf:first ?first ; rdf:rest ?rest }")}
    entries = []
    for head in heads:
        node = head.term("list")
        while node in cells:
            entries.append(cells[node][0])
            node = cells[node][1]
    info = {r["test"]: r for r in store.query(
        f"PREFIX mf: <{MF}> SELECT ?test ?type ?name WHERE {{ ?test a ?type . "
        "OPTIONAL { ?test mf:name ?name } }")}
    rows = [info[e] for e in entries if e in info]
    return [(r["test"], r["type"], r["name"]) for r in rows], store

# ---- terms

_ESCAPES = {"t": "\t", "b": "\b", "n": "\n", "r": "\r", "f": "\f", '"': '"', "'": "'", "\\": "\\"}


def _unescape(text):
    def repl(m):
        s = m.group(0)
        if s[1] in "uU":
            return chr(int(s[2:], 16))
        return _ESCAPES[s[1]]
    return re.sub(r"\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|.)", repl, text)


def _parse(text, i):
    """The term starting at text[i] (spaces skipped) and the index after it."""
    while text[i] == " ":
        i += 1
    if text.startswith("<<(", i):
        s, i = _parse(text, i + 3)
        p, i = _parse(text, i)
        o, i = _parse(text, i)
        while text[i] == " ":
            i += 1
        assert text.startswith(")>>", i), text
        return ("triple", s, p, o), i + 3
    if text[i] == "<":
        j = text.index(">", i)
        return ("iri", _unescape(text[i + 1:j])), j + 1
    if text.startswith("_:", i):
        m = re.compile(r"_:([^ )]+)").match(text, i)
        return ("bnode", m.group(1)), m.end()
    assert text[i] == '"', text
    m = re.compile(r'"((?:[^"\\]|\\.)*)"').match(text, i)
    lexical, i = _unescape(m.group(1)), m.end()
    if text.startswith("@", i):
        m = re.compile(r"@([A-Za-z0-9-]+?)(--(ltr|rtl))?(?=[ )]|$)").match(text, i)
        return literal(lexical, language=m.group(1), direction=m.group(3)), m.end()
    if text.startswith("^^", i):
        dt, i = _parse(text, i + 2)
        return literal(lexical, dt[1]), i
    return literal(lexical), i


def term(text):
    """A term from its N-Triples form."""
    return _parse(text, 0)[0] if text is not None else None


def triple_terms(text):
    """The three terms of "s p o" in N-Triples forms."""
    s, i = _parse(text, 0)
    p, i = _parse(text, i)
    o, _ = _parse(text, i)
    return (s, p, o)


_INTEGERS = {XSD + n for n in ("integer", "int", "long", "short", "byte", "nonNegativeInteger",
                               "positiveInteger", "negativeInteger", "nonPositiveInteger",
                               "unsignedInt", "unsignedLong", "unsignedShort", "unsignedByte")}


def literal(lexical, datatype=None, language=None, direction=None):
    """A literal as a tuple; numbers in canonical form, so 2.0 and 2.00 compare equal as
    decimals; language tags in lower case."""
    if language:
        return ("lit", lexical, "lang", language.lower(), direction or "")
    datatype = datatype or XSD + "string"
    try:
        if datatype in _INTEGERS:
            lexical = str(int(lexical))
        elif datatype == XSD + "decimal":
            lexical = format(decimal.Decimal(lexical).normalize(), "f")
        elif datatype in (XSD + "double", XSD + "float"):
            lexical = repr(float(lexical))
    except (ValueError, decimal.InvalidOperation):
        pass
    return ("lit", lexical, datatype)

# ---- comparison up to blank-node renaming

def _blank_nodes(t, out):
    if t is None:
        return
    if t[0] == "bnode":
        out.add(t[1])
    elif t[0] == "triple":
        for x in t[1:]:
            _blank_nodes(x, out)


def _colored(t, colors, me=None):
    if t is None or t[0] not in ("bnode", "triple"):
        return t
    if t[0] == "bnode":
        return ("B", "self" if t[1] == me else colors[t[1]])
    return ("triple",) + tuple(_colored(x, colors, me) for x in t[1:])


def canonical(items):
    """The items (tuples of terms) with every blank node replaced by a color that depends only
    on the shape around it, as a sorted list: equal for isomorphic inputs."""
    nodes = set()
    for item in items:
        for t in item:
            _blank_nodes(t, nodes)
    colors = {n: 0 for n in nodes}
    touching = {n: [] for n in nodes}
    for item in items:
        found = set()
        for t in item:
            _blank_nodes(t, found)
        for n in found:
            touching[n].append(item)
    for _ in range(min(len(nodes), 12)):
        colors = {n: hash(tuple(sorted(repr(tuple(_colored(t, colors, n) for t in item))
                                       for item in touching[n]))) for n in nodes}
    return sorted(repr(tuple(_colored(t, colors) for t in item)) for item in items)


def same(got, expected):
    return len(got) == len(expected) and canonical(got) == canonical(expected)

# ---- running and reporting

class Summary:
    """Pass/fail counts per folder; a failure listed in the known-failures file does not fail
    the run."""

    def __init__(self, known_path):
        self.known = {}
        with open(known_path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    test, _, reason = line.partition(" ")
                    self.known[test] = reason
        self.counts = {}
        self.unexpected = []
        self.stale = []  # listed as known failures, yet passing

    def record(self, folder, test, failure):
        c = self.counts.setdefault(folder, {"passed": 0, "failed": 0, "known": 0, "skipped": 0})
        if failure is None:
            c["passed"] += 1
            if test in self.known:
                self.stale.append(test)
        elif test in self.known:
            c["known"] += 1
        else:
            c["failed"] += 1
            self.unexpected.append((test, failure))

    def skip(self, folder):
        self.counts.setdefault(folder, {"passed": 0, "failed": 0, "known": 0, "skipped": 0})
        self.counts[folder]["skipped"] += 1

    def finish(self):
        for test, failure in self.unexpected:
            print(f"FAIL {test}\n  {failure}")
        for test in self.stale:
            print(f"PASS {test} is listed as a known failure: take it off the list")
        total = {"passed": 0, "failed": 0, "known": 0, "skipped": 0}
        for folder, c in self.counts.items():
            print(f"{folder}: {c['passed']} passed, {c['failed']} failed, "
                  f"{c['known']} known failures, {c['skipped']} skipped")
            for k in total:
                total[k] += c[k]
        print(f"total: {total['passed']} passed, {total['failed']} failed, "
              f"{total['known']} known failures, {total['skipped']} skipped")
        return 1 if self.unexpected else 0


# ---- the store under test: in memory, or persistent when QUARN_STORE is "rocks"

_open_stores = []
_empty_rocks_store = None


def store_under_test():
    """A new empty store of the kind under test. A persistent one is a copy of one empty store
    directory made once (creating a RocksDB directory is the slow part of opening one); it is
    closed and removed when the test ends."""
    global _empty_rocks_store
    if os.environ.get("QUARN_STORE") != "rocks":
        return quarndb.Store()
    if _empty_rocks_store is None:
        _empty_rocks_store = tempfile.mkdtemp(prefix="quarn-empty-")
        atexit.register(shutil.rmtree, _empty_rocks_store, True)
        quarndb.Store(os.path.join(_empty_rocks_store, "db")).close()
    folder = tempfile.mkdtemp(prefix="quarn-test-")
    shutil.copytree(os.path.join(_empty_rocks_store, "db"), os.path.join(folder, "db"))
    store = quarndb.Store(os.path.join(folder, "db"))
    _open_stores.append((store, folder))
    return store


def _close_test_stores():
    while _open_stores:
        store, folder = _open_stores.pop()
        store.close()
        shutil.rmtree(folder, ignore_errors=True)


def run(test, body):
    """None when the test passes, otherwise what went wrong (an exception included)."""
    try:
        return body()
    except Exception as e:  # the runner reports every failure and goes on
        return f"{type(e).__name__}: {e}"
    finally:
        _close_test_stores()


def main_args():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} <conformance folder> <known failures file>")
    return sys.argv[1], sys.argv[2]
