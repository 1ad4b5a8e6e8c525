"""Every error that the Store, Policy, Principal and QuerySolution calls raise: the exception
class, its exact text (which names a badly typed argument), and the note that names the
argument whose text the interpreter could not convert."""
import pathlib
import re

import pytest

import quarndb
from quarndb import Policy, Principal
from conftest import EX, contents

S, P = EX + "s", EX + "p"
CLOSED = "^this Store has been closed$"


def mismatch(param, expected, actual):
    return "^" + re.escape(f"argument '{param}' must be {expected}, not {actual}") + "$"


def bad_iri(text):
    return "^" + re.escape(f"`{text}` is not a valid IRI: ") + ".+"




def out_of_range(param, value):
    return "^" + re.escape(f"argument '{param}' must be from 0 to 65535, not {value}") + "$"

BAD_OBJECT = "^object must be a str, int, float or bool$"
RELATIVE_BASE = "io error: `rel/` is not a valid base IRI: missing scheme (a base IRI must be absolute)"


@pytest.fixture(scope="module")
def held_directory(tmp_path_factory):
    """A directory that an open persistent store holds."""
    path = str(tmp_path_factory.mktemp("held") / "db")
    with quarndb.Store(path):
        yield path


class Context:
    """What the cases act on, each made on first use: a store holding one quad, a row of it, a
    closed store, an empty Turtle file, an ill-formed one, a missing one, a file whose extension
    names no format, a directory held open and directories of one and of five other files.
    Every case fails and leaves them as they were, so one context serves a module's tests on
    each kind of store."""

    def __init__(self, make_store, directory, held):
        self.new_store = make_store
        self.directory = directory
        self.made = {"held": held}

    def __getitem__(self, name):
        if name not in self.made:
            self.made[name] = getattr(self, "make_" + name)()
        return self.made[name]

    def make_store(self):
        store = self.new_store()
        store.add(S, P, 1)
        return store

    def make_row(self):
        [row] = self["store"].query("SELECT ?s ?o WHERE { ?s ?p ?o }")
        return row

    def make_closed(self):
        closed = self.new_store()
        closed.close()
        return closed

    def make_file(self):
        path = self.directory / "empty.ttl"
        path.write_text("")
        return str(path)

    def make_broken(self):
        path = self.directory / "broken.ttl"
        path.write_text("<http://e/s> <http://e/p> .\n")
        return str(path)

    def make_one_file(self):
        path = self.directory / "one"
        path.mkdir()
        (path / "only.txt").write_text("")
        return str(path)

    def make_five_files(self):
        path = self.directory / "five"
        path.mkdir()
        for name in ("a4.txt", "a1.txt", "a3.txt", "a0.txt", "a2.txt"):
            (path / name).write_text("")
        return str(path)

    def make_missing(self):
        return str(self.directory / "missing.ttl")

    def make_unnamed(self):
        """A shapes file whose extension names no format."""
        path = self.directory / "shapes.shacl"
        path.write_text("")
        return str(path)


@pytest.fixture(scope="module")
def ctx(make_shared_store, tmp_path_factory, held_directory):
    context = Context(make_shared_store, tmp_path_factory.mktemp("files"), held_directory)
    yield context
    if "store" in context.made:
        assert contents(context["store"]) == (1, [], 2)


CASES = [
    # Argument types: the exception names the parameter.
    ("Store(path=int)", lambda c: quarndb.Store(3), TypeError,
     mismatch("path", "str or None", "int"), None),
    ("Store(path=bytes)", lambda c: quarndb.Store(b"db"), TypeError,
     mismatch("path", "str or None", "bytes"), None),
    ("Store(path=Path)", lambda c: quarndb.Store(pathlib.Path("db")), TypeError,
     mismatch("path", "str or None", type(pathlib.Path()).__name__), None),
    ("add subject", lambda c: c["store"].add(3, P, 1), TypeError,
     mismatch("subject", "str", "int"), None),
    ("add predicate", lambda c: c["store"].add(S, None, 1), TypeError,
     mismatch("predicate", "str", "NoneType"), None),
    ("add graph", lambda c: c["store"].add(S, P, 1, 3), TypeError,
     mismatch("graph", "str or None", "int"), None),
    ("load graph", lambda c: c["store"].load(c["file"], graph=123), TypeError,
     mismatch("graph", "str or None", "int"), None),
    ("load format", lambda c: c["store"].load(c["file"], format=1), TypeError,
     mismatch("format", "str or None", "int"), None),
    ("load bulk", lambda c: c["store"].load(c["file"], bulk=1), TypeError,
     mismatch("bulk", "bool", "int"), None),
    ("validate engine", lambda c: c["store"].validate(c["file"], engine=None), TypeError,
     mismatch("engine", "str", "NoneType"), None),
    ("query text", lambda c: c["store"].query(b"ASK {}"), TypeError,
     mismatch("query", "str", "bytes"), None),
    ("query principal", lambda c: c["store"].query("ASK {}", principal="x"), TypeError,
     mismatch("principal", "Principal or None", "str"), None),
    ("query policy", lambda c: c["store"].query("ASK {}", policy=Principal()), TypeError,
     mismatch("policy", "Policy or None", "Principal"), None),
    ("query base_iri", lambda c: c["store"].query("ASK {}", base_iri=1), TypeError,
     mismatch("base_iri", "str or None", "int"), None),
    ("allow_graph iri", lambda c: Policy().allow_graph(1), TypeError,
     mismatch("iri", "str", "int"), None),
    ("allow_predicate iri", lambda c: Policy().allow_predicate(None), TypeError,
     mismatch("iri", "str", "NoneType"), None),
    ("deny_predicate role", lambda c: Policy().deny_predicate(P, except_role=1), TypeError,
     mismatch("except_role", "str or None", "int"), None),
    ("label_graph iri", lambda c: Policy().label_graph(1, 1), TypeError,
     mismatch("iri", "str", "int"), None),
    ("label_graph float", lambda c: Policy().label_graph(S, 2.0), TypeError,
     mismatch("level", "int", "float"), None),
    ("label_graph -1", lambda c: Policy().label_graph(S, -1), OverflowError,
     out_of_range("level", -1), None),
    ("label_graph 65536", lambda c: Policy().label_graph(S, 65536), OverflowError,
     out_of_range("level", 65536), None),
    ("label_graph huge", lambda c: Policy().label_graph(S, 2**80), OverflowError,
     out_of_range("level", 2**80), None),
    ("Principal id", lambda c: Principal(1), TypeError, mismatch("id", "str or None", "int"),
     None),
    ("Principal roles str", lambda c: Principal(roles="hr"), TypeError,
     mismatch("roles", "a sequence of str", "str"), None),
    ("Principal roles set", lambda c: Principal(roles={"hr"}), TypeError,
     mismatch("roles", "a sequence of str", "set"), None),
    ("Principal roles item", lambda c: Principal(roles=["a", 1]), TypeError,
     mismatch("roles", "a sequence of str", "one holding int"), None),
    ("Principal clearance float", lambda c: Principal(clearance=3.0), TypeError,
     mismatch("clearance", "int", "float"), None),
    ("Principal clearance -1", lambda c: Principal(clearance=-1), OverflowError,
     out_of_range("clearance", -1), None),
    ("Principal clearance 65536", lambda c: Principal(clearance=65536), OverflowError,
     out_of_range("clearance", 65536), None),
    ("term name", lambda c: c["row"].term(1), TypeError, mismatch("name", "str", "int"), None),
    # A text the interpreter cannot convert: its own exception, with a note naming the parameter.
    ("add surrogate subject", lambda c: c["store"].add("\ud800", P, 1), UnicodeEncodeError,
     "surrogate", "subject"),

    # Argument matching: the standard texts, no note.
    ("add missing", lambda c: c["store"].add(S, P), TypeError,
     r"^add\(\) missing 1 required positional argument: 'object'$", None),
    ("query missing", lambda c: c["store"].query(), TypeError,
     r"^query\(\) missing 1 required positional argument: 'query'$", None),
    ("query positional principal", lambda c: c["store"].query("ASK {}", None), TypeError,
     r"^query\(\) takes 1 positional argument but 2 were given$", None),
    ("query unknown keyword", lambda c: c["store"].query("ASK {}", base=None), TypeError,
     r"^query\(\) got an unexpected keyword argument 'base'$", None),
    ("label_graph missing", lambda c: Policy().label_graph(S), TypeError,
     r"^label_graph\(\) missing 1 required positional argument: 'level'$", None),
    ("deny_predicate positional role", lambda c: Policy().deny_predicate(P, "hr"), TypeError,
     r"^deny_predicate\(\) takes 1 positional argument but 2 were given$", None),
    ("close with argument", lambda c: c["store"].close(1), TypeError, ".+", None),
    ("exit with keyword", lambda c: c["store"].__exit__(a=1), TypeError, ".+", None),

    # IRIs and objects.
    ("add blank subject", lambda c: c["store"].add("_:b", P, 1), ValueError, bad_iri("_:b"),
     None),
    ("add relative subject", lambda c: c["store"].add("s", P, 1), ValueError, bad_iri("s"),
     None),
    ("add bracketed subject", lambda c: c["store"].add(f"<{S}>", P, 1), ValueError,
     bad_iri(f"<{S}>"), None),
    ("add empty predicate", lambda c: c["store"].add(S, "", 1), ValueError, bad_iri(""), None),
    ("add relative graph", lambda c: c["store"].add(S, P, 1, "g"), ValueError, bad_iri("g"),
     None),
    ("add bracketed relative object", lambda c: c["store"].add(S, P, "<rel>"), ValueError,
     bad_iri("rel"), None),
    ("add empty brackets", lambda c: c["store"].add(S, P, "<>"), ValueError, bad_iri(""), None),
    ("add None", lambda c: c["store"].add(S, P, None), ValueError, BAD_OBJECT, None),
    ("add bytes", lambda c: c["store"].add(S, P, b"x"), ValueError, BAD_OBJECT, None),
    ("add list", lambda c: c["store"].add(S, P, [1]), ValueError, BAD_OBJECT, None),
    ("add 2**1024", lambda c: c["store"].add(S, P, 2**1024), ValueError, BAD_OBJECT, None),
    ("add lone surrogate", lambda c: c["store"].add(S, P, "\ud800"), ValueError, BAD_OBJECT,
     None),
    ("allow_graph bracketed", lambda c: Policy().allow_graph(f"<{S}>"), ValueError,
     bad_iri(f"<{S}>"), None),
    ("deny_predicate relative", lambda c: Policy().deny_predicate("salary"), ValueError,
     bad_iri("salary"), None),
    ("label_graph relative", lambda c: Policy().label_graph("g", 1), ValueError, bad_iri("g"),
     None),
    ("Principal relative", lambda c: Principal("ada"), ValueError, bad_iri("ada"), None),
    ("Principal bracketed", lambda c: Principal(f"<{S}>"), ValueError, bad_iri(f"<{S}>"), None),

    # Rows.
    ("row prefixed name", lambda c: c["row"]["?s"], KeyError, 'no variable named "\\?s"', None),
    ("term unknown name", lambda c: c["row"].term("x\n"), KeyError,
     r'no variable named "x\\\\n"', None),
    ("row float index", lambda c: c["row"][1.0], TypeError, ".+", None),
    ("row None index", lambda c: c["row"][None], TypeError, ".+", None),

    # Store state and requests.
    ("open a held directory", lambda c: quarndb.Store(c["held"]), OSError,
     "^" + re.escape("opening the store at ") + ".+", None),
    ("len closed", lambda c: len(c["closed"]), quarndb.QuarnError, CLOSED, None),
    ("bool closed", lambda c: bool(c["closed"]), quarndb.QuarnError, CLOSED, None),
    ("named_graphs closed", lambda c: c["closed"].named_graphs(), quarndb.QuarnError, CLOSED,
     None),
    ("dictionary_size closed", lambda c: c["closed"].dictionary_size, quarndb.QuarnError, CLOSED,
     None),
    ("add closed", lambda c: c["closed"].add(S, P, 1), quarndb.QuarnError, CLOSED, None),
    ("query closed", lambda c: c["closed"].query("ASK {}"), quarndb.QuarnError, CLOSED, None),
    ("update closed", lambda c: c["closed"].update("INSERT DATA { <urn:s> <urn:p> 1 }"),
     quarndb.QuarnError, CLOSED, None),
    ("load closed", lambda c: c["closed"].load(c["file"]), quarndb.QuarnError, CLOSED, None),
    # Arguments are checked before the store is.
    ("add closed, bad IRI", lambda c: c["closed"].add("s", P, 1), ValueError, bad_iri("s"),
     None),
    ("query closed, bad principal", lambda c: c["closed"].query("ASK {}", principal=1),
     TypeError, mismatch("principal", "Principal or None", "int"), None),
    ("query syntax", lambda c: c["store"].query("SELEC * {}"), quarndb.SyntaxError,
     "^SPARQL syntax error: .+", None),
    # A base IRI is an i/o error (not a ValueError), with one reason for query and update.
    ("query relative base", lambda c: c["store"].query("ASK {}", base_iri="rel/"),
     quarndb.QuarnError, "^" + re.escape(RELATIVE_BASE) + "$", None),
    ("update relative base", lambda c: c["store"].update("CLEAR DEFAULT", base_iri="rel/"),
     quarndb.QuarnError, "^" + re.escape(RELATIVE_BASE) + "$", None),
    ("query refused", lambda c: c["store"].query(
        "SELECT * { ?s ?p ?o }", policy=Policy().deny_predicate(P).fail_closed()),
     quarndb.QuarnError, "access denied by policy$", None),

    # Files and graphs: each message says what failed once, and only what the call accepts.
    ("load unknown extension", lambda c: c["store"].load(c["unnamed"]), ValueError,
     r"^cannot infer an RDF format from .+shapes\.shacl: expected one of \.ttl \.nt \.nq "
     r"\.trig \.n3 \.rdf \.rdfs \.owl \.json \.jsonld, optionally followed by \.gz, "
     r"or pass format=\.\.\.$", None),
    ("validate unknown extension", lambda c: c["store"].validate(c["unnamed"]), ValueError,
     r"^(?!.*format=)cannot infer an RDF format from .+shapes\.shacl: expected one of \.ttl "
     r".+; validate reads the format from the extension only$", None),
    ("load missing file", lambda c: c["store"].load(c["missing"]), FileNotFoundError,
     r"^opening [^:]+missing\.ttl: No such file or directory$", None),
    ("validate missing file", lambda c: c["store"].validate(c["missing"]), FileNotFoundError,
     r"^opening [^:]+missing\.ttl: No such file or directory$", None),
    ("LOAD missing file", lambda c: c["store"].update(f"LOAD <file://{c['missing']}>"),
     quarndb.QuarnError,
     r"^io error: LOAD <file://[^>]+missing\.ttl>: opening the file: No such file or directory$",
     None),
    # A file that does not parse is named, by LOAD as by load, and "error" is said once.
    ("load ill-formed file", lambda c: c["store"].load(c["broken"]), quarndb.QuarnError,
     r"^RDF parse error: [^:]+broken\.ttl: at line 1 column 27: expected an object$", None),
    ("LOAD ill-formed file", lambda c: c["store"].update(f"LOAD <file://{c['broken']}>"),
     quarndb.QuarnError,
     r"^RDF parse error: [^:]+broken\.ttl: at line 1 column 27: expected an object$", None),
    # A store's path that is a file, or a directory of other files, names what it found.
    ("open a file", lambda c: quarndb.Store(c["file"]), OSError,
     r"^opening the store at [^:]+empty\.ttl: storage i/o failed: Failed to create RocksDB "
     r"directory: `the path is a file, not a directory`\.$", None),
    ("open under a file", lambda c: quarndb.Store(c["file"] + "/db"), OSError,
     r"^opening the store at [^:]+empty\.ttl/db: storage i/o failed: Failed to create RocksDB "
     r"directory: `a folder on the path is a file, not a directory`\.$", None),
    ("open a directory of one file", lambda c: quarndb.Store(c["one_file"]), OSError,
     r'^opening the store at [^:]+: the directory holds files that are not a store '
     r'\("only\.txt"\); a new store is made only in an empty or new directory$', None),
    ("open a directory of five files", lambda c: quarndb.Store(c["five_files"]), OSError,
     r'^opening the store at [^:]+: the directory holds files that are not a store '
     r'\("(a[0-4]\.txt)", "(?!\1)(a[0-4]\.txt)", "(?!\1|\2)a[0-4]\.txt", \.\.\.\); a new store is '
     r"made only in an empty or new directory$", None),
    ("DROP GRAPH missing", lambda c: c["store"].update(f"DROP GRAPH <{EX}nowhere>"),
     quarndb.QuarnError, "^" + re.escape(f"the graph <{EX}nowhere> does not exist") + "$", None),
    ("CLEAR GRAPH missing", lambda c: c["store"].update(f"CLEAR GRAPH <{EX}nowhere>"),
     quarndb.QuarnError, "^" + re.escape(f"the graph <{EX}nowhere> does not exist") + "$", None),
]


@pytest.mark.parametrize("call, error, message, note",
                         [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_error_table(ctx, call, error, message, note):
    with pytest.raises(error) as info:
        call(ctx)
    assert re.search(message, str(info.value)), str(info.value)
    assert getattr(info.value, "__notes__", None) == (
        [f"while processing '{note}'"] if note else None)


def test_module_errors_are_quarn_errors_only_where_they_should_be(ctx):
    with pytest.raises(quarndb.QuarnError) as info:
        ctx["store"].query("SELEC")
    assert type(info.value) is quarndb.SyntaxError
    try:
        ctx["store"].query("SELEC")
    except SyntaxError:  # the built-in one
        pytest.fail("the built-in SyntaxError caught a query syntax error")
    except quarndb.QuarnError:
        pass
    with pytest.raises(ValueError) as info:
        ctx["store"].add("s", P, 1)
    assert not isinstance(info.value, quarndb.QuarnError)


def test_failed_calls_leave_the_store_unchanged(ctx):
    store = ctx["store"]
    for call in (lambda: store.add(S, P, None), lambda: store.add("s", P, 1),
                 lambda: store.add(S, P, 1, "g")):
        with pytest.raises(ValueError):
            call()
    assert len(store) == 1 and store.named_graphs() == []
