"""Store.load: every format plain and gzip, by name and by extension; the graph override;
failures that keep what was stored before them; and argument errors."""
import gzip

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


def test_a_parse_error_keeps_the_complete_batches(tmp_path):
    path = tmp_path / "big.nt"
    lines = [f'<{EX}s{i}> <{EX}p> "{i}" .\n' for i in range(10000)]
    path.write_text("".join(lines) + "<broken\n")
    for bulk in (False, True):
        with Store() as store:
            with pytest.raises(quarndb.QuarnError, match="^RDF parse error: "):
                store.load(str(path), bulk=bulk)
            assert len(store) == 8192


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
        with pytest.raises(ValueError, match=r"^cannot infer an RDF format from .*data\.xml; expected "
                                             r"\.ttl \.nt \.trig \.nq \.rdf \.n3 \.jsonld, optionally "
                                             r"with \.gz, or pass format=\.\.\.$"):
            store.load(str(xml))
        assert store.load(str(xml), format="xml") == 2
        assert store.load(str(dump), format="nquads", graph=EX + "d") == 2


@pytest.mark.parametrize("kwargs, error, message", [
    ({"format": " turtle"}, ValueError,
     '^unknown RDF format " turtle"; expected turtle, ntriples, trig, nquads, rdfxml, n3 or jsonld$'),
    ({"format": ""}, ValueError, '^unknown RDF format ""; '),
    ({"graph": "relative"}, ValueError, "is not a valid IRI"),
    ({"bulk": 1}, TypeError, "'int' object is not an instance of 'bool'"),
    ({"format": 3}, TypeError, "'int' object is not an instance of 'str'"),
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


def test_missing_file_names_the_path_twice_even_when_closed(tmp_path):
    missing = str(tmp_path / "missing.ttl")
    text = f"opening {missing}: io error: opening {missing}: No such file or directory"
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
