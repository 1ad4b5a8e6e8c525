"""A bulk load gives the same store as a plain load of the same file: the same quads, counts,
named graphs and query answers, into an empty store and into one that already holds data."""
import os
import random
import re

import pytest

import quarndb

EX = "http://example.org/bulk/"


def generated_nquads(path, n, seed):
    """N-Quads of every term shape: IRIs, blank nodes, inline numbers, short, long and tagged
    literals, literals whose stored rows pass 512 bytes, triple terms, default and named
    graphs."""
    rng = random.Random(seed)
    spread = n // 4 + 1
    lines = []
    for _ in range(n):
        s = rng.randrange(spread)
        subject = f"_:b{s}" if s % 7 == 0 else f"<{EX}s{s}>"
        predicate = f"<{EX}p{rng.randrange(20)}>"
        o = rng.randrange(spread)
        shape = rng.randrange(8)
        obj = {
            0: f'"{o}"^^<http://www.w3.org/2001/XMLSchema#integer>',
            1: f'"short {o % 50}"',
            2: f'"a literal long enough to need the dictionary, number {o}"',
            3: '"' + "x" * 600 + f'{o % 40}"',
            4: f'"mot numéro {o}"@fr',
            5: f'<<( <{EX}s{o}> <{EX}p1> "quoted {o % 100}" )>>',
            6: f"_:b{o * 7}",
        }.get(shape, f"<{EX}o{o}>")
        g = rng.randrange(10)
        graph = f" <{EX}g{g + seed % 2}>" if g < 3 else (f" _:graph{seed % 3}" if g == 3 else "")
        lines.append(f"{subject} {predicate} {obj}{graph} .\n")
    path.write_text("".join(lines), encoding="utf-8")
    return path


# Each load gives blank nodes fresh labels: they compare as blank nodes.
BLANK = re.compile(r"_:[A-Za-z0-9]+")


def unlabelled(text):
    return BLANK.sub("_:", text) if text else text


def dump(store):
    rows = store.query(
        "SELECT ?s ?p ?o ?g WHERE { { ?s ?p ?o } UNION { GRAPH ?g { ?s ?p ?o } } }")
    quads = sorted(unlabelled(" ".join(row.term(v) or "" for v in ("s", "p", "o", "g")))
                   for row in rows)
    graphs = sorted(unlabelled(g) for g in store.named_graphs())
    return quads, graphs, len(store), store.dictionary_size


QUERIES = [
    "SELECT ?p (COUNT(*) AS ?n) WHERE { ?s ?p ?o } GROUP BY ?p ORDER BY ?p",
    "SELECT ?g (COUNT(*) AS ?n) WHERE { GRAPH ?g { ?s ?p ?o } } GROUP BY ?g ORDER BY STR(?g)",
    f"SELECT ?s ?o WHERE {{ ?s <{EX}p3> ?o FILTER(isLiteral(?o)) }} ORDER BY STR(?s) STR(?o)",
    "SELECT (COUNT(*) AS ?n) WHERE { ?s ?p ?o FILTER(isTRIPLE(?o)) }",
    f"ASK {{ <{EX}s1> ?p ?o }}",
]


def answers(store):
    out = []
    for q in QUERIES:
        result = store.query(q)
        if isinstance(result, bool):
            out.append(result)
        else:
            out.append([tuple(unlabelled(row.term(v)) for v in row.variables) for row in result])
    return out


@pytest.mark.parametrize("preload", [0, 300], ids=["empty store", "filled store"])
def test_plain_and_bulk_loads_of_one_file_give_the_same_store(tmp_path, preload):
    data = generated_nquads(tmp_path / "data.nq", 2000, 1)
    other = generated_nquads(tmp_path / "other.nq", preload, 2)
    stores = {}
    for bulk in (False, True):
        store = quarndb.Store(str(tmp_path / f"db-{bulk}"))
        if preload:
            store.load(str(other))
        store.load(str(data), bulk=bulk)
        stores[bulk] = store
    plain, bulk = stores[False], stores[True]
    assert dump(bulk) == dump(plain)
    assert answers(bulk) == answers(plain)
    assert not (tmp_path / "db-True" / "quarn-ingest").exists()
    for store in stores.values():
        store.close()
    reopened = quarndb.Store(str(tmp_path / "db-True"))
    assert answers(reopened) == answers(quarndb.Store(str(tmp_path / "db-False")))


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


# Each bulk load ingests a small table file into every column family it writes, most of them
# in levels that no background compaction merges: a process that bulk loads many small files
# into one open store has them merged as it goes, and the store holds what plain loads give.
# Each load also writes its bracket to the log; the logs stay few (one per load once).
def test_many_small_bulk_loads_in_one_session_keep_the_descriptors_bounded(tmp_path):
    stores = {bulk: quarndb.Store(str(tmp_path / f"db-{bulk}")) for bulk in (False, True)}
    descriptors, logs = [], []
    for i in range(120):
        data = tmp_path / "small.nq"
        data.write_text("".join(f'<{EX}s{i}_{k}> <{EX}p{k % 3}> "small load {i} {k}"'
                                f'{f" <{EX}g{k % 2}>" if k >= 7 else ""} .\n' for k in range(10)))
        for bulk, store in stores.items():
            assert store.load(str(data), bulk=bulk) == 10
        descriptors.append(open_descriptors())
        logs.append(sum(name.endswith(".log") for name in os.listdir(tmp_path / "db-True")))
    assert max(logs) <= 6, logs
    # Merged every few loads: the last 60 loads hold no more than loads 10 to 29 did.
    assert max(descriptors[-60:]) <= max(descriptors[9:29]), (descriptors[9:29], descriptors[-60:])
    assert dump(stores[True]) == dump(stores[False])
    assert answers(stores[True]) == answers(stores[False])
    for store in stores.values():
        store.close()
