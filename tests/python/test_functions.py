"""The fn:, afn: and spif: functions through the public API: in queries and in updates, on
both kinds of store."""
import re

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
