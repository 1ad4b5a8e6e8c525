"""A validation leaves no trace a later one pays for: validated again and again on one store it
keeps the dictionary's size and its own time, and a persistent store's history (terms left by
data dropped long ago) does not slow a small validation."""
import statistics
import time

import pytest

import quarndb

EX = "http://example.org/"
SHAPES = """@prefix sh: <http://www.w3.org/ns/shacl#> .
@prefix ex: <http://example.org/> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
ex:Person a sh:NodeShape ; sh:targetClass ex:Person ;
  sh:property [ sh:path ex:age ; sh:datatype xsd:integer ; sh:maxInclusive 120 ] .
"""
# 48 triples: 16 people, four of them too old.
DATA = "".join(
    f"<{EX}p{k}> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <{EX}Person> .\n"
    f"<{EX}p{k}> <{EX}name> \"person number {k}\" .\n"
    f"<{EX}p{k}> <{EX}age> \"{20 + 9 * k}\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"
    for k in range(16))
ANSWER = {"conforms": False, "violations": 4}

VALIDATIONS = 10_000
# Validations whose median time is compared, at the start and at the end.
SAMPLE = 100
# How much slower the last validations may be than the first: a validation that grew with the
# ones before it takes ten times as long by the end.
NOISE = 3


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("repeated")
    (folder / "data.nt").write_text(DATA)
    (folder / "shapes.ttl").write_text(SHAPES)
    return folder


def open_store(kind, folder, name):
    store = quarndb.Store(str(folder / name)) if kind == "rocks" else quarndb.Store()
    store.load(str(folder / "data.nt"))
    return store


def timed(store, shapes, engine):
    start = time.perf_counter()
    answer = store.validate(shapes, engine=engine)
    seconds = time.perf_counter() - start
    assert answer == dict(ANSWER, engine=engine)
    return seconds


@pytest.mark.parametrize("engine", ["native", "adapted"])
@pytest.mark.parametrize("kind", ["memory", "rocks"])
def test_ten_thousand_validations_keep_the_dictionary_and_the_time(files, kind, engine):
    shapes = str(files / "shapes.ttl")
    with open_store(kind, files, f"store-{engine}") as store:
        size = store.dictionary_size
        times = [timed(store, shapes, engine) for _ in range(VALIDATIONS)]
        assert store.dictionary_size == size
        assert len(store) == DATA.count("\n")
        first = statistics.median(times[10:10 + SAMPLE])  # after the first ones warm up
        last = statistics.median(times[-SAMPLE:])
        assert last <= NOISE * first, (first, last)


def test_a_persistent_store_with_many_dead_terms_validates_a_small_graph_as_a_fresh_one(files):
    """300,000 terms of data loaded and dropped: the adapted engine's copy reads the terms of the
    48 triples, not the dictionary around them."""
    dead = files / "dead.nt"
    with open(dead, "w") as out:
        for k in range(150_000):
            out.write(f"<{EX}dead/{k}> <{EX}value> \"dead value number {k}\" .\n")
    shapes = str(files / "shapes.ttl")
    with quarndb.Store(str(files / "history")) as history:
        history.load(str(dead))
        history.update("DROP ALL")
        history.load(str(files / "data.nt"))
        assert history.dictionary_size >= 300_000
        with open_store("rocks", files, "fresh") as fresh:
            stores = {"history": history, "fresh": fresh}
            times = {name: [] for name in stores}
            for _ in range(200):  # side by side, so that the machine's load falls on both alike
                for name, store in stores.items():
                    times[name].append(timed(store, shapes, "adapted"))
    history_time = statistics.median(times["history"][10:])
    fresh_time = statistics.median(times["fresh"][10:])
    assert history_time <= 2 * fresh_time, (history_time, fresh_time)
