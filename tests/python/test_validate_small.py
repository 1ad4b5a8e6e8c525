"""A small validation (a form, a message, a test fixture) runs on the calling thread alone:
no thread is started for it on any number of CPUs, whichever engine, store and shapes file;
nor for one of a few hundred focus nodes that one CPU checks within a few milliseconds."""
import json
import os
import subprocess
import sys

import pytest

from conftest import UNDER_SANITIZER
from thread_watch import WATCHING

EX = "http://example.org/"
PREFIXES = ("@prefix sh: <http://www.w3.org/ns/shacl#> .\n@prefix ex: <http://example.org/> .\n"
            "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n")

CORE_SHAPES = PREFIXES + """
ex:Person a sh:NodeShape ; sh:targetClass ex:Person ;
  sh:property [ sh:path ex:name ; sh:minCount 1 ; sh:maxCount 1 ; sh:datatype xsd:string ] ;
  sh:property [ sh:path ex:age ; sh:datatype xsd:integer ; sh:maxInclusive 120 ] ;
  sh:property [ sh:path ex:email ; sh:pattern "^[^@]+@[^@]+$" ] ;
  sh:property [ sh:path ex:knows ; sh:class ex:Person ; sh:node ex:Named ] .
ex:Named sh:property [ sh:path ex:name ; sh:minLength 2 ] .
ex:Order a sh:NodeShape ; sh:targetClass ex:Order ;
  sh:property [ sh:path ex:buyer ; sh:minCount 1 ; sh:class ex:Person ] ;
  sh:property [ sh:path ex:total ; sh:datatype xsd:decimal ; sh:minExclusive 0 ] ;
  sh:or ( [ sh:property [ sh:path ex:paid ; sh:hasValue true ] ] [ sh:property [ sh:path ex:due ; sh:minCount 1 ] ] ) .
"""

SPARQL_SHAPES = PREFIXES + """
ex:Person a sh:NodeShape ; sh:targetClass ex:Person ;
  sh:sparql [ sh:select "SELECT $this ?value WHERE { $this <http://example.org/age> ?value . FILTER (?value > 100) }" ] .
"""

# The same Core shapes as N-Triples, whose larger files are parsed on worker threads.
NT_SHAPES = "".join(
    f"<{EX}S{k}> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://www.w3.org/ns/shacl#NodeShape> .\n"
    f"<{EX}S{k}> <http://www.w3.org/ns/shacl#targetNode> <{EX}p{k}> .\n"
    f"<{EX}S{k}> <http://www.w3.org/ns/shacl#class> <{EX}Order> .\n" for k in range(5))


def data():
    lines = []
    for k in range(6):
        person = f"<{EX}p{k}>"
        lines += [f"{person} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Person> .",
                  f"{person} <{EX}name> \"n{'x' * (k % 3)}\" .",
                  f"{person} <{EX}age> \"{40 + 30 * k}\"^^<http://www.w3.org/2001/XMLSchema#integer> .",
                  f"{person} <{EX}email> \"p{k}{'@' if k % 2 else ''}example.org\" .",
                  f"{person} <{EX}knows> <{EX}p{(k + 1) % 7}> ."]
    for k in range(4):
        order = f"<{EX}o{k}>"
        lines += [f"{order} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Order> .",
                  f"{order} <{EX}buyer> <{EX}p{k}> .",
                  f"{order} <{EX}total> \"{k - 1}.50\"^^<http://www.w3.org/2001/XMLSchema#decimal> ."]
        if k % 2:
            lines.append(f"{order} <{EX}paid> \"true\"^^<http://www.w3.org/2001/XMLSchema#boolean> .")
    return "\n".join(lines) + "\n"


# The child validates once to start what a first validation starts for the process (the
# cancel flags' ticker), then watches the threads of the process (thread_watch) while it
# validates many times.
CHILD = WATCHING + r"""
import json, sys
import quarndb
data, store_dir, engine, rounds, *shapes = sys.argv[1:]
store = quarndb.Store(store_dir) if store_dir != "-" else quarndb.Store()
store.load(data)
def validate_all():
    answers = []
    for path in shapes:
        try:
            answers.append(store.validate(path, engine=engine))
        except quarndb.QuarnError as error:
            answers.append("QuarnError: " + str(error))
    return answers
first = validate_all()
same, started = watching(lambda: all(validate_all() == first for _ in range(int(rounds))))
print(json.dumps({"started": started, "same": same, "answers": first}))
"""

ROUNDS = 150

# Focus nodes past two ranges of 128 (a thread was started at two ranges, whatever their work),
# each with a few values to check: the whole validation takes about a millisecond on one CPU.
PERSONS = 300


def many_persons():
    lines = []
    for k in range(PERSONS):
        person = f"<{EX}m{k}>"
        lines += [f"{person} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Person> .",
                  f"{person} <{EX}name> \"name {k}\" .",
                  f"{person} <{EX}email> \"m{k}{'@' if k % 3 else ''}example.org\" ."]
    return "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("small")
    paths = {"data": folder / "data.nt", "core": folder / "core.ttl",
             "sparql": folder / "sparql.ttl", "ntriples": folder / "shapes.nt"}
    paths["data"].write_text(data())
    paths["persons"] = folder / "persons.nt"
    paths["persons"].write_text(many_persons())
    paths["core"].write_text(CORE_SHAPES)
    paths["sparql"].write_text(SPARQL_SHAPES)
    paths["ntriples"].write_text(NT_SHAPES)
    return folder, paths


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="one CPU: no thread to start")
@pytest.mark.parametrize("store", ["memory", "rocks"])
@pytest.mark.parametrize("engine,shapes", [("native", ["core", "ntriples"]),
                                           ("adapted", ["core", "ntriples", "sparql"])])
def test_a_small_validation_starts_no_thread(files, store, engine, shapes):
    folder, paths = files
    store_dir = str(folder / f"store-{engine}") if store == "rocks" else "-"
    done = subprocess.run(
        [sys.executable, "-c", CHILD, str(paths["data"]), store_dir, engine, str(ROUNDS)]
        + [str(paths[s]) for s in shapes],
        capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    answers = outcome["answers"]
    assert not any(isinstance(a, str) for a in answers), answers
    assert not any(a["conforms"] for a in answers), answers  # the fixture breaks every shapes file
    assert outcome["same"]
    started = outcome["started"]
    assert started == [], f"{len(started)} threads started by small validations: {started[:5]}..."


@pytest.mark.serial
@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="one CPU: no thread to start")
@pytest.mark.skipif(UNDER_SANITIZER, reason="threads start by the time measured, which the sanitizer stretches")
@pytest.mark.parametrize("engine", ["native", "adapted"])
def test_a_few_hundred_quick_focus_nodes_start_no_thread(files, engine):
    folder, paths = files
    done = subprocess.run(
        [sys.executable, "-c", CHILD, str(paths["persons"]), "-", engine, "40", str(paths["core"])],
        capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    (answer,) = outcome["answers"]
    assert answer["violations"] == PERSONS // 3, answer  # every third e-mail lacks its @
    assert outcome["same"]
    assert outcome["started"] == [], f"{len(outcome['started'])} threads started"
