"""The fn:, afn: and spif: functions through the public API: in queries and in updates, on
both kinds of store."""
import re
import threading

import pytest

EX = "http://example.org/"
PREFIXES = (f"PREFIX : <{EX}> PREFIX fn: <http://www.w3.org/2005/xpath-functions#> "
            "PREFIX afn: <http://jena.apache.org/ARQ/function#> "
            "PREFIX spif: <http://spinrdf.org/spif#> ")


def test_queries_and_updates_call_the_functions(store):
    store.update(PREFIXES + 'INSERT DATA { :a :name "straße" ; :price "2.5" . :b :name "x" ; :price "n/a" }')
    rows = store.query(PREFIXES + "SELECT ?s ?u ?r ?l WHERE { ?s :name ?n ; :price ?p "
                       "BIND(fn:upper-case(?n) AS ?u) BIND(fn:round(?p) AS ?r) "
                       "BIND(afn:localname(?s) AS ?l) } ORDER BY ?s")
    assert [row.to_dict() for row in rows] == [
        {"s": EX + "a", "u": "STRASSE", "r": 3.0, "l": "a"},
        {"s": EX + "b", "u": "X", "r": None, "l": "b"},  # "n/a" is no number: ?r unbound
    ]
    counts = store.update(PREFIXES + "INSERT { ?s :id ?id ; :label ?label } WHERE { ?s :name ?n "
                          "BIND(spif:generateUUID() AS ?id) "
                          "BIND(spif:buildString('{?1} ({?2})', ?n, afn:localname(?s)) AS ?label) }")
    assert counts["inserted"] == 4
    ids = [row["id"] for row in store.query(PREFIXES + "SELECT ?id WHERE { ?s :id ?id }")]
    assert len(set(ids)) == 2
    assert all(re.fullmatch(r"urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", i)
               for i in ids)
    labels = sorted(row["l"] for row in store.query(PREFIXES + "SELECT ?l WHERE { ?s :label ?l }"))
    assert labels == ["straße (a)", "x (b)"]


# Every computed string is bounded (16 MiB); past it the expression is an error for that row
# alone. The store holds one text of 9 MiB and one short one; each expression doubles (or
# triples) its input.
STRING_LIMIT = 16 << 20
BIG = "a " * (9 << 19)  # 9 MiB
GROWING = {
    "CONCAT": "CONCAT(?t, ?t)",
    "REPLACE": 'REPLACE(?t, "a", "aaa")',
    "ENCODE_FOR_URI": "ENCODE_FOR_URI(?t)",
    "fn:concat": "fn:concat(?t, ?t)",
    "spif:buildString": 'spif:buildString("{?1}{?1}", ?t)',
    "afn:strjoin": 'afn:strjoin(",", ?t, ?t)',
    "afn:sprintf": 'afn:sprintf("%s%s", ?t, ?t)',
    "spif:encodeURL": "spif:encodeURL(?t)",
}


def test_a_string_past_the_limit_is_an_expression_error_for_its_row_only(store):
    store.add(EX + "big", EX + "text", BIG)
    store.add(EX + "small", EX + "text", "a b")
    for name, expression in GROWING.items():
        rows = store.query(PREFIXES + f"SELECT ?s (STRLEN({expression}) AS ?n) "
                           f"WHERE {{ ?s :text ?t }} ORDER BY ?s")
        lengths = {row["s"]: row["n"] for row in rows}
        assert lengths[EX + "big"] is None, name
        assert 0 < lengths[EX + "small"] <= 9, name
    # An aggregate's text too: the two texts joined are past the limit, the short one alone not.
    rows = store.query(PREFIXES + "SELECT ?big (STRLEN(GROUP_CONCAT(?t)) AS ?n) WHERE { "
                       "?s :text ?t BIND(?s = :big AS ?big) VALUES ?copy { 1 2 } } GROUP BY ?big "
                       "ORDER BY ?big")
    assert [row["n"] for row in rows] == [len("a b a b"), None]
    # A string just within the limit is made.
    rows = store.query(PREFIXES + f'SELECT (STRLEN(CONCAT(SUBSTR(?t, 1, {STRING_LIMIT // 2}), '
                       f'SUBSTR(?t, 1, {STRING_LIMIT // 2}))) AS ?n) WHERE {{ :big :text ?t }}')
    assert rows[0]["n"] == STRING_LIMIT


@pytest.mark.parametrize("pattern, replacement, text", [
    # Three bytes for each "a" (the rewrite's own two and the match), one for each "b".
    ("a", "[$0]", "a" * (STRING_LIMIT // 3) + "b"),
    # Two bytes for each "a", both of the group named twice.
    ("(a)", "$1$1", "a" * (STRING_LIMIT // 2)),
])
def test_replace_makes_a_result_up_to_the_limit(store, pattern, replacement, text):
    """REPLACE makes a result of exactly 16 MiB, and none one byte longer, on the main thread
    and another alike."""
    store.add(EX + "at", EX + "text", text)
    store.add(EX + "past", EX + "text", text + "b")
    query = (PREFIXES + f'SELECT ?s (STRLEN(REPLACE(?t, "{pattern}", "{replacement}")) AS ?n) '
             f"WHERE {{ ?s :text ?t }} ORDER BY ?s")
    answers = [[row["n"] for row in store.query(query)]]
    thread = threading.Thread(target=lambda: answers.append([row["n"] for row in store.query(query)]))
    thread.start()
    thread.join()
    assert answers == [[STRING_LIMIT, None]] * 2


@pytest.mark.parametrize("pattern", [
    "a{1001}",  # a count above 1000
    "(?:[ab]{100}){11}",  # counts that multiply past 1000
    "\\\\pL{1000}",  # a class of many ranges counted a thousand times: too large a program
])
def test_a_pattern_too_large_for_the_engine_gives_no_result(store, pattern):
    """REGEX and REPLACE with a pattern the engine refuses are errors: unbound, and a FILTER
    drops the row; the same on the main thread and another. A count of 1000 is within."""
    store.add(EX + "s", EX + "text", "ab" * 600)

    def answers():
        rows = store.query(PREFIXES + f'SELECT (REGEX(?t, "{pattern}") AS ?m) '
                           f'(REPLACE(?t, "{pattern}", "x") AS ?r) WHERE {{ ?s :text ?t }}')
        kept = store.query(PREFIXES + f'SELECT ?s WHERE {{ ?s :text ?t FILTER(REGEX(?t, "{pattern}")) }}')
        return [(row["m"], row["r"]) for row in rows], len(kept)

    found = [answers()]
    thread = threading.Thread(target=lambda: found.append(answers()))
    thread.start()
    thread.join()
    assert found == [([(None, None)], 0)] * 2
    rows = store.query(PREFIXES + 'SELECT (REGEX(?t, "[ab]{1000}") AS ?m) WHERE { ?s :text ?t }')
    assert rows[0]["m"] is True
