"""The README's examples: its python blocks are one interactive session, run here as doctests
from a directory that sees the repository's examples/, so that neither the code nor the
answers it shows can drift from the module. Then the names it lists, and a type check by
mypy and by pyright."""
import doctest
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import quarndb

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
BLOCK = re.compile(r"^```python\n(.*?)^```", re.DOTALL | re.MULTILINE)


def blocks():
    """(line number, text) of every python block, in order."""
    return [(README.count("\n", 0, m.start(1)), m.group(1)) for m in BLOCK.finditer(README)]


def session(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    return [doctest.DocTestParser().get_doctest(text, {}, f"README.md:{line + 1}", "README.md", line)
            for line, text in blocks()]


def test_the_examples_run_and_show_what_they_print(tmp_path, monkeypatch):
    tests = session(tmp_path, monkeypatch)
    assert len(tests) >= 10 and all(test.examples for test in tests), "a python block without >>>"
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    report = []
    names = {}
    for test in tests:
        test.globs = names  # one session: later blocks use what earlier ones made
        runner.run(test, out=report.append, clear_globs=False)
    assert runner.failures == 0, "".join(report)


def function_names(namespace):
    """The local names the README's table of functions lists for one prefix."""
    row = re.search(rf"^\| `{namespace}:` \|.*$", README, re.MULTILINE).group(0)
    return re.findall(r"`([\w-]+)`", row.split("|")[-2])


PROBES = ['"2024-05-06T07:08:09Z"', '"a"', "1", "<http://example.org/a>"]


@pytest.mark.parametrize("prefix, iri, count", [
    ("fn", "http://www.w3.org/2005/xpath-functions#", 26),
    ("afn", "http://jena.apache.org/ARQ/function#", 11),
    ("spif", "http://spinrdf.org/spif#", 12),
])
def test_the_listed_functions_are_registered(prefix, iri, count):
    """Every listed name answers some call with a value (an unknown IRI never does)."""
    names = function_names(prefix)
    assert len(names) == len(set(names)) == count
    store = quarndb.Store()

    def answers(name):
        calls = [f"<{iri}{name}>({', '.join([arg] * arity)})" for arity in range(4) for arg in PROBES]
        binds = " ".join(f"BIND({call} AS ?v{i})" for i, call in enumerate(calls))
        row = store.query(f"SELECT * WHERE {{ {binds} }}")[0]
        return any(value is not None for value in row.to_dict().values())

    assert [name for name in names if not answers(name)] == []
    assert not answers(names[0] + "-not-a-function")


def test_the_geometry_functions_are_those_the_module_lists():
    geof = {iri.rsplit("/", 1)[-1] for iri in quarndb.geosparql_functions()
            if iri.startswith("http://www.opengis.net/def/function/geosparql/")}
    assert set(re.findall(r"`geof:(\w+)`", README)) <= geof
    assert re.search(r"\| (\d+) GeoSPARQL functions", README).group(1) == str(len(geof))


CHECKERS = {
    "mypy": ["-m", "mypy", "--no-incremental", "--python-version", "3.11", "--no-error-summary"],
    # Against this interpreter's installed package, as a user's editor would see it.
    "pyright": ["-m", "pyright", "--pythonversion", "3.11", "--pythonpath", sys.executable],
}
# pyright's wrapper would otherwise ask PyPI for a newer version on every run. The checkers
# load nothing of ours: a sanitizer runtime preloaded for the module stays out of them (it
# reports the leaks of pyright's own Node.js at its exit).
CHECK_ENV = {**{name: value for name, value in os.environ.items() if name != "LD_PRELOAD"},
             "PYRIGHT_PYTHON_IGNORE_WARNINGS": "1"}


@pytest.mark.parametrize("checker", list(CHECKERS))
def test_the_examples_type_check(tmp_path, monkeypatch, checker):
    """Both type checkers over the README's session and examples/, against the installed stubs."""
    pytest.importorskip(checker)
    source = "\n".join(example.source for test in session(tmp_path, monkeypatch)
                       for example in test.examples)
    script = tmp_path / "readme_session.py"
    script.write_text(source)
    result = subprocess.run([sys.executable, *CHECKERS[checker], str(script), str(ROOT / "examples")],
                            capture_output=True, text=True, cwd=tmp_path, env=CHECK_ENV)
    assert result.returncode == 0, result.stdout + result.stderr


# The query result's declared type is honest: an ASK answer used as a bool without narrowing,
# and a binding taken for what it can never be, are errors (an Any would let both through).
NARROWING = '''from typing import cast
from quarndb import QuerySolution, Store
store = Store()
def ask(text: str) -> bool:
    return store.query(text)  # error
def ask_narrowed(text: str) -> bool:
    answer = store.query(text)
    assert isinstance(answer, bool)
    return answer
rows = cast(list[QuerySolution], store.query("SELECT ?t {}"))
value: bytes = rows[0]["t"]  # error
triples = cast(list[str], store.query("CONSTRUCT WHERE { ?s ?p ?o }"))
text: str = triples[0]
'''


@pytest.mark.parametrize("checker", list(CHECKERS))
def test_query_results_must_be_narrowed(tmp_path, checker):
    pytest.importorskip(checker)
    script = tmp_path / "narrowing.py"
    script.write_text(NARROWING)
    result = subprocess.run([sys.executable, *CHECKERS[checker], str(script)],
                            capture_output=True, text=True, cwd=tmp_path, env=CHECK_ENV)
    flagged = {int(line) for line in re.findall(r"narrowing\.py:(\d+):(?:\d+ -)? ?error", result.stdout)}
    expected = {n for n, line in enumerate(NARROWING.splitlines(), 1) if line.endswith("# error")}
    assert flagged == expected, result.stdout + result.stderr
