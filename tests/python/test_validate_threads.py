"""A validation on one CPU and on every CPU the process may use: the same answers, errors
included, for both engines on both stores; no thread of a validation outlives it; on one CPU
no validation starts a thread, whatever the size of the store; and on every CPU a small one
(a few milliseconds of checks over a few hundred focus nodes) starts none either."""
import json
import os
import subprocess
import sys

import pytest

from conftest import UNDER_SANITIZER
from thread_watch import WATCHING

# One CPU, and the threads a validation starts: the figures need the machine to themselves.
pytestmark = pytest.mark.serial

EX = "http://example.org/"
PREFIXES = "@prefix sh: <http://www.w3.org/ns/shacl#> .\n@prefix ex: <http://example.org/> .\n" \
           "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
ITEMS = 4000

SHAPES = {
    # Many shapes of a few focus nodes each.
    "many shapes": "".join(
        f"ex:S{j} a sh:NodeShape ; sh:targetClass ex:C{j % 7} ; "
        f"sh:property [ sh:path ex:p ; sh:maxInclusive {j % 6} ] .\n" for j in range(40)),
    # One shape with every item as a focus node, about three results each: past the 10,000 kept.
    "one shape, many focus nodes": (
        "ex:I a sh:NodeShape ; sh:targetClass ex:Item ;\n"
        "  sh:property [ sh:path ex:p ; sh:maxInclusive 3 ; sh:datatype xsd:integer ] ;\n"
        "  sh:property [ sh:path ex:q ; sh:pattern \"^v1\" ; sh:maxLength 3 ; sh:severity sh:Warning ] ;\n"
        "  sh:property [ sh:path ex:r ; sh:class ex:Other ; sh:node ex:Small ] .\n"
        "ex:Small sh:property [ sh:path ex:p ; sh:maxInclusive 4 ] .\n"),
    # Fails in the native engine (nested too deep along the cycles of ex:r) after other results.
    "an error after results": (
        "ex:A a sh:NodeShape ; sh:targetClass ex:Item ; sh:property [ sh:path ex:p ; sh:maxInclusive 3 ] .\n"
        "ex:D a sh:NodeShape ; sh:targetClass ex:Item ; sh:property [ sh:path ex:r ; sh:node ex:D ] .\n"),
}

# The child watches its threads (thread_watch) while it validates.
CHILD = WATCHING + r"""
import json, os, sys, time
import quarndb
data, store_dir, engine, *shapes = sys.argv[1:]
if sys.argv[-1] == "one":
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    shapes = shapes[:-1]
store = quarndb.Store(store_dir) if store_dir != "-" else quarndb.Store()
if store_dir == "-" or len(store) == 0:
    store.load(data)
def threads():
    return {task for task in os.listdir("/proc/self/task")
            if not (task_name(task) or "rocksdb:").startswith("rocksdb:")}
# The threads alive now that were not before. A thread of an earlier step (the open's warm-up)
# may end meanwhile, and a joined thread stays listed for a moment while it exits, which a
# loaded machine may stretch: each new one is given a while to go.
def threads_left(before):
    deadline = time.monotonic() + 10
    while (left := threads() - before) and time.monotonic() < deadline:
        time.sleep(0.01)
    return len(left)
def validate_all():
    answers = []
    for path in shapes:
        try:
            answers.append(store.validate(path, engine=engine))
        except quarndb.QuarnError as error:
            answers.append("QuarnError: " + str(error))
    return answers
store.validate(shapes[0], engine=engine)  # the process-wide ticker may start here
before = threads()
answers, started = watching(validate_all)
print(json.dumps({"answers": answers, "threads left": threads_left(before), "started": len(started)}))
"""


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("threads")
    data = folder / "items.nt"
    lines = []
    for k in range(ITEMS):
        item = f"<{EX}i{k}>"
        lines.append(f"{item} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Item> .")
        lines.append(f"{item} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}C{k % 7}> .")
        lines.append(f"{item} <{EX}p> \"{k % 7}\"^^<http://www.w3.org/2001/XMLSchema#integer> .")
        lines.append(f"{item} <{EX}q> \"v{k}\" .")
        lines.append(f"{item} <{EX}r> <{EX}i{(k * 7 + 1) % ITEMS}> .")
        if k % 5 == 0:
            lines.append(f"{item} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Other> .")
    data.write_text("\n".join(lines) + "\n")
    shapes = []
    for i, text in enumerate(SHAPES.values()):
        path = folder / f"shapes{i}.ttl"
        path.write_text(PREFIXES + text)
        shapes.append(str(path))
    return folder, str(data), shapes


def run_child(data, store_dir, engine, shapes, one_cpu):
    args = [sys.executable, "-c", CHILD, data, store_dir, engine, *shapes] + (["one"] if one_cpu else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True, timeout=600).stdout
    return json.loads(out)


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs two CPUs")
@pytest.mark.parametrize("engine", ["native", "adapted"])
@pytest.mark.parametrize("kind", ["memory", "persistent"])
def test_one_cpu_and_every_cpu_answer_alike_and_leave_no_thread(files, engine, kind):
    folder, data, shapes = files
    store_dir = str(folder / f"store-{engine}") if kind == "persistent" else "-"
    one = run_child(data, store_dir, engine, shapes, one_cpu=True)
    every = run_child(data, store_dir, engine, shapes, one_cpu=False)
    assert every["answers"] == one["answers"]
    answers = dict(zip(SHAPES, one["answers"]))
    assert answers["one shape, many focus nodes"]["violations"] > 10_000
    if engine == "native":
        assert answers["an error after results"].startswith("QuarnError: ")
    assert one["threads left"] == 0
    assert every["threads left"] == 0
    assert one["started"] == 0


def items_files(tmp_path_factory, name, count, triples, shape):
    """A folder with `count` items' triples (triples(item, k), N-Triples lines) in name.nt and
    one node shape on them in shapes.ttl."""
    folder = tmp_path_factory.mktemp(name)
    data = folder / f"{name}.nt"
    with open(data, "w") as out:
        for k in range(count):
            out.write(triples(f"<{EX}item/{k}>", k))
    shapes = folder / "shapes.ttl"
    shapes.write_text(PREFIXES + "ex:I a sh:NodeShape ; sh:targetClass ex:Item ;\n" + shape)
    return folder, str(data), str(shapes)


@pytest.fixture(scope="module")
def large_store(tmp_path_factory):
    """A persistent store of 60,000 triples, 40,000 of its terms in the dictionary: enough for
    a validation's reads of the store to be shared out among threads where CPUs allow."""
    folder, data, shapes = items_files(
        tmp_path_factory, "large", 20_000,
        lambda item, k: (f"{item} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Item> .\n"
                         f"{item} <{EX}q> \"the value of item {k}\" .\n"
                         f"{item} <{EX}r> <{EX}item/{(k * 7 + 1) % 20_000}> .\n"),
        "  sh:property [ sh:path ex:q ; sh:maxLength 20 ] ;\n"
        "  sh:property [ sh:path ex:r ; sh:class ex:Item ] .\n")
    return data, str(folder / "store"), shapes


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs two CPUs")
@pytest.mark.parametrize("engine", ["native", "adapted"])
def test_on_one_cpu_a_validation_of_a_large_persistent_store_starts_no_thread(large_store, engine):
    data, store_dir, shapes = large_store
    one = run_child(data, store_dir, engine, [shapes, shapes], one_cpu=True)
    longer = sum(1 for k in range(20_000) if len(f"the value of item {k}") > 20)
    assert [answer["violations"] for answer in one["answers"]] == [longer, longer]
    assert one["started"] == 0
    assert one["threads left"] == 0


@pytest.fixture(scope="module")
def small_store(tmp_path_factory):
    """About 500 triples with 254 focus nodes, each with a value to check: several ranges of
    focus nodes on many CPUs, checked within a few milliseconds on one."""
    return items_files(
        tmp_path_factory, "small", 254,
        lambda item, k: (f"{item} <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Item> .\n"
                         f"{item} <{EX}p> \"{k % 9}\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"),
        "  sh:property [ sh:path ex:p ; sh:maxInclusive 6 ; sh:datatype xsd:integer ] .\n")


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs two CPUs")
@pytest.mark.parametrize("engine", ["native", "adapted"])
@pytest.mark.parametrize("kind", ["memory", "persistent"])
def test_on_every_cpu_a_small_validation_starts_no_thread(small_store, engine, kind):
    if UNDER_SANITIZER and kind == "persistent":
        pytest.skip("the sanitizer slows a persistent store's reads past a few milliseconds")
    folder, data, shapes = small_store
    store_dir = str(folder / f"store-{engine}") if kind == "persistent" else "-"
    every = run_child(data, store_dir, engine, [shapes] * 5, one_cpu=False)
    assert [answer["violations"] for answer in every["answers"]] == [sum(k % 9 > 6 for k in range(254))] * 5
    assert every["started"] == 0
