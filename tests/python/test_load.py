"""Store.load: every format plain and gzip, by name and by extension; the graph override;
failures that keep what was stored before them; and argument errors."""
import contextlib
import errno
import gzip
import os
import pathlib

import pytest

import quarndb
from quarndb import Store

EX = "http://example.org/"

# The same two statements in every syntax: <s> <p> "v" and <s> <q> <o>.
DOCUMENTS = {
    "turtle": ("ttl", f'<{EX}s> <{EX}p> "v" ; <{EX}q> <{EX}o> .'),
    "ntriples": ("nt", f'<{EX}s> <{EX}p> "v" .\n<{EX}s> <{EX}q> <{EX}o> .\n'),
    "trig": ("trig", f'{{ <{EX}s> <{EX}p> "v" ; <{EX}q> <{EX}o> . }}'),
    "nquads": ("nq", f'<{EX}s> <{EX}p> "v" .\n<{EX}s> <{EX}q> <{EX}o> .\n'),
    "n3": ("n3", f'<{EX}s> <{EX}p> "v" ; <{EX}q> <{EX}o> .'),
    "rdfxml": ("rdf", f'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
                      f'xmlns:ex="{EX}"><rdf:Description rdf:about="{EX}s"><ex:p>v</ex:p>'
                      f'<ex:q rdf:resource="{EX}o"/></rdf:Description></rdf:RDF>'),
    "jsonld": ("jsonld", f'{{"@id": "{EX}s", "{EX}p": "v", "{EX}q": {{"@id": "{EX}o"}}}}'),
}
EXPECTED = sorted([f'<{EX}s> <{EX}p> "v"', f"<{EX}s> <{EX}q> <{EX}o>"])


def triples(store, graph=None):
    where = f"GRAPH <{graph}> {{ ?s ?p ?o }}" if graph else "?s ?p ?o"
    rows = store.query(f"SELECT ?s ?p ?o WHERE {{ {where} }}")
    return sorted(" ".join(row.term(v) for v in ("s", "p", "o")) for row in rows)


@pytest.mark.parametrize("name", sorted(DOCUMENTS))
@pytest.mark.parametrize("compressed", [False, True])
@pytest.mark.parametrize("by_name", [False, True])
def test_every_format_plain_and_gzip(tmp_path, name, compressed, by_name):
    extension, text = DOCUMENTS[name]
    path = tmp_path / (f"data.{extension}.gz" if compressed else f"data.{extension}")
    path.write_bytes(gzip.compress(text.encode()) if compressed else text.encode())
    with Store() as store:
        count = store.load(str(path), format=name.upper() if by_name else None, graph=EX + "g")
        assert count == 2
        assert triples(store, EX + "g") == EXPECTED
        assert store.load(str(path)) == 2  # the file's default graph this time
        assert len(store) == 4


def test_graph_takes_only_the_default_graph(tmp_path):
    path = tmp_path / "data.trig"
    path.write_text(f"<{EX}a> <{EX}p> 1 . <{EX}n> {{ <{EX}a> <{EX}p> 2 }}")
    with Store() as store:
        assert store.load(str(path), graph=EX + "t") == 2
        assert sorted(store.named_graphs()) == [f"<{EX}n>", f"<{EX}t>"]
        assert triples(store) == []


@contextlib.contextmanager
def cpus(one):
    """The process on one CPU (a load then parses on its producer thread alone) or as it was."""
    allowed = os.sched_getaffinity(0)
    try:
        if one:
            os.sched_setaffinity(0, {min(allowed)})
        yield
    finally:
        os.sched_setaffinity(0, allowed)


# On every CPU, or on one.
ONE_CPU = [False, True]


# Past the first batches, the parser fills batches that came back from the store: a statement
# it failed in the middle of must leave nothing in the batch it was writing into.
@pytest.mark.parametrize("extension", ["nt", "ttl"])
@pytest.mark.parametrize("one_cpu", ONE_CPU)
def test_a_parse_error_keeps_the_complete_batches(tmp_path, extension, one_cpu):
    path = tmp_path / f"big.{extension}"
    lines = [f'<{EX}s{i}> <{EX}p> "{i}" .\n' for i in range(30000)]
    path.write_text("".join(lines) + f'<{EX}s> <{EX}p> "half written" <broken\n')
    for bulk in (False, True):
        with cpus(one_cpu), Store() as store:
            with pytest.raises(quarndb.QuarnError, match="^RDF parse error: "):
                store.load(str(path), bulk=bulk)
            assert len(store) == 3 * 8192
            assert not store.query(f'ASK {{ <{EX}s> ?p ?o }}')


@pytest.mark.parametrize("extension", ["nt", "nq"])
@pytest.mark.parametrize("one_cpu", ONE_CPU)
def test_lines_may_end_in_a_cr_a_lf_or_both(tmp_path, extension, one_cpu):
    ends = ["\r", "\n", "\r\n"]
    path = tmp_path / f"lines.{extension}"
    path.write_bytes("".join(f'<{EX}s> <{EX}p> "{i}" .{ends[i % 3]}' for i in range(30000)).encode())
    with cpus(one_cpu), Store() as store:
        assert store.load(str(path)) == 30000


def test_counts_new_quads_and_bulk_on_memory_is_plain(tmp_path):
    path = tmp_path / "dup.nt"
    path.write_text(DOCUMENTS["ntriples"][1] * 3)
    with Store() as store:
        assert store.load(str(path)) == 2
        assert store.load(str(path), bulk=True) == 0
    with Store() as store:
        assert store.load(str(path), bulk=True) == 2
    empty = tmp_path / "empty.ttl"
    empty.write_text("")
    with Store() as store:
        assert store.load(str(empty)) == 0


def test_names_and_compression_are_independent(tmp_path):
    xml = tmp_path / "data.xml"
    xml.write_text(DOCUMENTS["rdfxml"][1])
    dump = tmp_path / "dump.gz"
    dump.write_bytes(gzip.compress(DOCUMENTS["nquads"][1].encode()))
    with Store() as store:
        with pytest.raises(ValueError, match=r"^cannot infer an RDF format from .*data\.xml: expected "
                                             r"one of \.ttl \.nt \.nq \.trig \.n3 \.rdf \.rdfs \.owl "
                                             r"\.json \.jsonld, optionally followed by \.gz, or pass "
                                             r"format=\.\.\.$"):
            store.load(str(xml))
        assert store.load(str(xml), format="xml") == 2
        assert store.load(str(dump), format="nquads", graph=EX + "d") == 2


@pytest.mark.parametrize("kwargs, error, message", [
    ({"format": " turtle"}, ValueError,
     '^unknown RDF format " turtle"; expected turtle, ntriples, trig, nquads, rdfxml, n3 or jsonld$'),
    ({"format": ""}, ValueError, '^unknown RDF format ""; '),
    ({"graph": "relative"}, ValueError, "is not a valid IRI"),
    ({"bulk": 1}, TypeError, "^argument 'bulk' must be bool, not int$"),
    ({"format": 3}, TypeError, "^argument 'format' must be str or None, not int$"),
])
def test_argument_errors(tmp_path, kwargs, error, message):
    path = tmp_path / "x.ttl"
    path.write_text("")
    with Store() as store:
        with pytest.raises(error, match=message):
            store.load(str(path), **kwargs)


def test_path_is_a_str_only(tmp_path):
    path = tmp_path / "x.ttl"
    path.write_text("")
    with Store() as store:
        for value in (path, bytes(path)):
            with pytest.raises(TypeError):
                store.load(value)
        with pytest.raises(TypeError):
            store.load(str(path), "turtle")  # format is keyword-only


def test_missing_file_names_the_path_once_even_when_closed(tmp_path):
    missing = str(tmp_path / "missing.ttl")
    text = f"opening {missing}: No such file or directory"
    store = Store()
    with pytest.raises(OSError) as raised:
        store.load(missing)
    assert str(raised.value) == text
    store.close()
    with pytest.raises(OSError):
        store.load(missing)
    present = tmp_path / "present.ttl"
    present.write_text("")
    with pytest.raises(quarndb.QuarnError, match="^this Store has been closed$"):
        store.load(str(present))


@pytest.mark.parametrize("kind, name, errno_value", [
    (FileNotFoundError, "missing.ttl", errno.ENOENT),
    (IsADirectoryError, "folder.ttl", errno.EISDIR),
])
def test_open_failures_are_the_oserror_subclass_of_their_errno(tmp_path, kind, name, errno_value):
    (tmp_path / "folder.ttl").mkdir()
    path = str(tmp_path / name)
    with Store() as store:
        with pytest.raises(kind) as raised:
            store.load(path)
    assert raised.value.errno == errno_value
    reason = os.strerror(errno_value)
    assert str(raised.value) == f"opening {path}: {reason}"


XML_HEAD = ('<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
            f'xmlns:ex="{EX}"')


@pytest.mark.parametrize("name, text, line, message", [
    ("broken.ttl", f"<{EX}s> <{EX}p> <{EX}o> .\n<{EX}s> <{EX}p> .\n", 2, ""),
    # A CR, a LF or a CRLF ends one line.
    ("cr.nt", f"<{EX}s> <{EX}p> <{EX}o> .\r\r<{EX}s> <{EX}p> .\r", 3, "expected an object"),
    ("mixed.nq", f"<{EX}s> <{EX}p> <{EX}o> .\r\n<{EX}s> <{EX}p> <{EX}o> .\r\n<{EX}s> .\n", 3,
     "expected a predicate IRI"),
    ("comment.ttl", f"# a comment\r<{EX}s> <{EX}p> .\r", 2, "expected an object"),
    # What the RDF/XML grammar refuses: attributes on rdf:RDF, and a property element that has
    # property attributes (or rdf:resource) and any content, whitespace included.
    ("attribute.rdf", XML_HEAD + ' ex:unknown="XXX">\n</rdf:RDF>', 2,
     "attribute http://example.org/unknown is not allowed on rdf:RDF"),
    ("about.rdf", XML_HEAD + f' rdf:about="{EX}s">\n</rdf:RDF>', 2,
     "attribute http://www.w3.org/1999/02/22-rdf-syntax-ns#about is not allowed on rdf:RDF"),
    ("spaces.rdf", XML_HEAD + f'>\n<rdf:Description rdf:about="{EX}s">\n<ex:p ex:attr="v"> </ex:p>\n'
     "</rdf:Description>\n</rdf:RDF>", 4, "a property element with rdf:resource, rdf:nodeID or "
     "property attributes must be empty"),
    ("newline.rdf", XML_HEAD + f'>\n<rdf:Description rdf:about="{EX}s">\n<ex:p rdf:resource="{EX}o">\n'
     "</ex:p>\n</rdf:Description>\n</rdf:RDF>", 5, "a property element with rdf:resource, "
     "rdf:nodeID or property attributes must be empty"),
])
def test_a_parse_error_names_the_file_and_line(store, tmp_path, name, text, line, message):
    path = tmp_path / name
    path.write_text(text)
    with pytest.raises(quarndb.QuarnError) as raised:
        store.load(str(path))
    assert str(raised.value).startswith(f"RDF parse error: {path}: at line {line} ")
    assert str(raised.value).endswith(message)
    assert len(store) == 0


# A document with relative references in each syntax that has them: <> <p> <other>.
RELATIVE = {
    "ttl": f"<> <{EX}p> <other> .",
    "n3": f"<> <{EX}p> <other> .",
    "trig": f"{{ <> <{EX}p> <other> }}",
    "rdf": f'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="{EX}">'
           '<rdf:Description rdf:about=""><ex:p rdf:resource="other"/></rdf:Description></rdf:RDF>',
    "jsonld": f'{{"@id": "", "{EX}p": {{"@id": "other"}}}}',
}


@pytest.mark.parametrize("extension", sorted(RELATIVE))
@pytest.mark.parametrize("compressed", [False, True])
def test_relative_references_resolve_against_the_files_own_iri(tmp_path, extension, compressed):
    folder = tmp_path / "my data#1"
    folder.mkdir()
    name = f"doc.{extension}" + (".gz" if compressed else "")
    text = RELATIVE[extension].encode()
    (folder / name).write_bytes(gzip.compress(text) if compressed else text)
    folder_iri = pathlib.Path(folder).as_uri().replace("#", "%23") + "/"
    with Store() as store:
        assert store.load(str(folder / name)) == 1
        assert triples(store) == [f"<{folder_iri}{name}> <{EX}p> <{folder_iri}other>"]
    # A relative path names the same file, and so gives the same IRI.
    with Store() as store:
        store.load(os.path.relpath(folder / name))
        assert triples(store) == [f"<{folder_iri}{name}> <{EX}p> <{folder_iri}other>"]


@pytest.mark.parametrize("extension, text", [
    ("ttl", f"@base <{EX}base/> . <> <{EX}p> <other> ."),
    ("rdf", f'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="{EX}" '
            f'xml:base="{EX}base/"><rdf:Description rdf:about=""><ex:p rdf:resource="other"/>'
            '</rdf:Description></rdf:RDF>'),
    ("jsonld", f'{{"@context": {{"@base": "{EX}base/"}}, "@id": "", "{EX}p": {{"@id": "other"}}}}'),
])
def test_a_base_the_document_declares_wins(tmp_path, extension, text):
    path = tmp_path / f"doc.{extension}"
    path.write_text(text)
    with Store() as store:
        store.load(str(path))
        assert triples(store) == [f"<{EX}base/> <{EX}p> <{EX}base/other>"]


# An absolute IRI with dot segments and mixed case, as a W3C test writes it, in every syntax;
# where the syntax has relative references, one with dot segments too: <s> <p> <absolute>,
# <s> <q> <./x/../y> under the base <dir/>.
AS_WRITTEN = "eXAMPLE://a/./b/../b/%63/%7bfoo%7d#xyz"
WITH_DOTS = {
    "nt": f"<{EX}s> <{EX}p> <{AS_WRITTEN}> .\n",
    "nq": f"<{EX}s> <{EX}p> <{AS_WRITTEN}> .\n",
    "ttl": f"@base <{EX}dir/> . <{EX}s> <{EX}p> <{AS_WRITTEN}> ; <{EX}q> <./x/../y> .",
    "trig": f"@base <{EX}dir/> . {{ <{EX}s> <{EX}p> <{AS_WRITTEN}> ; <{EX}q> <./x/../y> . }}",
    "n3": f"@base <{EX}dir/> . <{EX}s> <{EX}p> <{AS_WRITTEN}> ; <{EX}q> <./x/../y> .",
    "rdf": f'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="{EX}" '
           f'xml:base="{EX}dir/"><rdf:Description rdf:about="{EX}s"><ex:p rdf:resource="{AS_WRITTEN}"/>'
           '<ex:q rdf:resource="./x/../y"/></rdf:Description></rdf:RDF>',
    "jsonld": f'{{"@context": {{"@base": "{EX}dir/"}}, "@id": "{EX}s", "{EX}p": {{"@id": "{AS_WRITTEN}"}}, '
              f'"{EX}q": {{"@id": "./x/../y"}}}}',
}


@pytest.mark.parametrize("extension", sorted(WITH_DOTS))
def test_an_absolute_iri_is_kept_as_written(store, tmp_path, extension):
    path = tmp_path / f"doc.{extension}"
    path.write_text(WITH_DOTS[extension])
    store.load(str(path))
    expected = [f"<{EX}s> <{EX}p> <{AS_WRITTEN}>"]
    if extension not in ("nt", "nq"):
        expected.append(f"<{EX}s> <{EX}q> <{EX}dir/y>")
    assert triples(store) == expected
    # A query naming the IRI as the file wrote it finds it, written whole or through a prefix.
    assert store.query(f"ASK {{ ?s ?p <{AS_WRITTEN}> }}") is True
    assert store.query(f"PREFIX x: <{AS_WRITTEN[:-3]}> ASK {{ ?s ?p x:xyz }}") is True


def test_json_ld_direction_gives_a_language_tagged_literal(tmp_path):
    path = tmp_path / "doc.jsonld"
    path.write_text(f'{{"@id": "{EX}s", "{EX}p": {{"@value": "x", "@language": "ar", "@direction": "rtl"}}}}')
    with Store() as store:
        store.load(str(path))
        assert triples(store) == [f'<{EX}s> <{EX}p> "x"@ar']


def test_persistent_store_keeps_what_a_failed_load_stored(tmp_path):
    path = tmp_path / "big.nt"
    path.write_text("".join(f'<{EX}s{i}> <{EX}p> "{i}" .\n' for i in range(9000)) + "<broken\n")
    db = str(tmp_path / "db")
    with Store(db) as store:
        with pytest.raises(quarndb.QuarnError, match="^RDF parse error: "):
            store.load(str(path))
    with Store(db) as store:
        assert len(store) == 8192


def test_bulk_load_on_a_persistent_store_counts_every_quad(tmp_path):
    path = tmp_path / "dup.nt"
    path.write_text(DOCUMENTS["ntriples"][1] * 3)
    broken = tmp_path / "broken.nt"
    broken.write_text("".join(f'<{EX}s{i}> <{EX}p> "{i}" .\n' for i in range(9000)) + "<broken\n")
    db = str(tmp_path / "db")
    with Store(db) as store:
        # The bulk path reports every quad handed to it as new, repeats included.
        assert store.load(str(path), bulk=True) == 6
        assert len(store) == 2
        assert store.load(str(path), bulk=True) == 6
        assert len(store) == 2
        with pytest.raises(quarndb.QuarnError, match="^RDF parse error: "):
            store.load(str(broken), bulk=True)
        assert len(store) == 2 + 8192
    with Store(db) as store:
        assert len(store) == 2 + 8192


def test_a_memory_store_forked_while_its_index_sorts_works_in_the_child(tmp_path):
    # One request of 300,000 inserts queues past the 262,144 keys that hand a queue of the
    # memory store's indexes to a sort on a thread of its own, which may still run when the
    # request returns. A fork waits for it; the child's copy of the store then reads whole.
    path = tmp_path / "many.nt"
    path.write_text("".join(f"<{EX}s{i}> <{EX}p> <{EX}o{i}> .\n" for i in range(300_000)))
    store = Store()
    store.load(str(path))
    store.update(f"INSERT {{ ?s <{EX}q> ?o }} WHERE {{ ?s <{EX}p> ?o }}")
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            rows = store.query(f"SELECT (COUNT(*) AS ?n) WHERE {{ ?s <{EX}q> ?o }}")
            code = 0 if rows[0]["n"] == 300_000 else 2
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert len(store) == 600_000


def mixed_statements(count):
    """`count` statements whose objects cycle through the term shapes, of texts growing and
    shrinking, every fourth in a named graph: (subject, predicate, object, graph or None)."""
    shapes = [
        lambda i: f'"v{i}{"x" * (i % 40)}"^^<{EX}dt{i % 3}>',
        lambda i: f'"l{i}"@en--rtl',
        lambda i: f'"s{i}{"y" * (i % 23)}"',
        lambda i: f"<{EX}o{i}{'z' * (i % 31)}>",
        lambda i: f'<<( <{EX}s{i}> <{EX}p> "t{i}"@de )>>',
        lambda i: f"_:b{i}",
    ]
    return [(f"<{EX}s{i // 3}>", f"<{EX}p{i % 5}>", shapes[i % len(shapes)](i),
             f"<{EX}g{i % 3}>" if i % 4 == 0 else None) for i in range(count)]


def all_quads(store):
    rows = store.query("SELECT ?s ?p ?o ?g WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }")
    out = []
    for row in rows:
        terms = [row.term(v) for v in ("s", "p", "o", "g")]
        out.append(tuple("_:" if t is not None and t.startswith("_:") else t for t in terms))
    return sorted(out, key=repr)


# Batches come back to the parser to be filled again in place: a quad must not keep anything of
# the quad whose place it took (a graph, a datatype, a language, a triple term).
@pytest.mark.parametrize("extension", ["trig", "ttl", "nq", "nt"])
@pytest.mark.parametrize("one_cpu", ONE_CPU)
def test_batches_filled_again_hold_exactly_the_statements_read(tmp_path, extension, one_cpu):
    graphs = extension in ("trig", "nq")
    statements = [(s, p, o, g if graphs else None) for s, p, o, g in mixed_statements(20_000)]
    lines = []
    for s, p, o, g in statements:
        if extension == "trig" and g:
            lines.append(f"{g} {{ {s} {p} {o} }}")
        else:
            lines.append(f"{s} {p} {o}{' ' + g if g else ''} .")
    path = tmp_path / f"mixed.{extension}"
    path.write_text("\n".join(lines) + "\n")
    with cpus(one_cpu), Store() as store:
        assert store.load(str(path)) == len(statements)
        loaded = all_quads(store)
    expected = sorted(((s, p, "_:" if o.startswith("_:") else o, g) for s, p, o, g in statements),
                      key=repr)
    assert loaded == expected
