"""GeoSPARQL through Store.query: topological relation patterns answered by the topology
rewrite, against the same question written with FILTER and the relation function, on both
kinds of store and under a policy that hides some geometries."""
import pytest

from quarndb import Policy, Principal
from conftest import EX

PREFIXES = (
    "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
    "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
    f"PREFIX : <{EX}> "
)

# Regions r1 (0..10) and r2 (5..15) and point features. p2's WKT carries the CRS84 prefix,
# p5 has only GeoJSON, p6's WKT does not read, p9 reaches one geometry two ways.
FEATURES = """
  :r1 a :Region ; geo:hasGeometry :r1g . :r1g geo:asWKT "POLYGON((0 0,10 0,10 10,0 10,0 0))"^^geo:wktLiteral .
  :r2 a :Region ; geo:hasDefaultGeometry :r2g .
  :r2g geo:asWKT "POLYGON((5 5,15 5,15 15,5 15,5 5))"^^geo:wktLiteral .
  :p1 a :Feature ; :label "P1" ; geo:hasDefaultGeometry :p1g . :p1g geo:asWKT "POINT(1 1)"^^geo:wktLiteral .
  :p2 a :Feature ; geo:hasGeometry :p2g .
  :p2g geo:asWKT "<http://www.opengis.net/def/crs/OGC/1.3/CRS84> POINT(7 7)"^^geo:wktLiteral .
  :p3 a :Feature ; geo:hasDefaultGeometry :p3g . :p3g geo:asWKT "POINT(20 20)"^^geo:wktLiteral .
  :p4 a :Feature ; geo:hasDefaultGeometry :p4g . :p4g geo:asWKT "POINT(5 7)"^^geo:wktLiteral .
  :p5 a :Feature ; geo:hasGeometry :p5g .
  :p5g geo:asGeoJSON "{\\"type\\":\\"Point\\",\\"coordinates\\":[1,1]}"^^geo:geoJSONLiteral .
  :p6 a :Feature ; geo:hasDefaultGeometry :p6g . :p6g geo:asWKT "POINT(oops)"^^geo:wktLiteral .
  :p9 a :Feature ; geo:hasDefaultGeometry :p9g ; geo:hasGeometry :p9g .
  :p9g geo:asWKT "POINT(8 1)"^^geo:wktLiteral .
  :p3 geo:sfWithin :r1 .
"""
# Each match once per way to a geometry: p9 twice.
WITHIN = sorted([("p1", "r1"), ("p2", "r1"), ("p2", "r2"), ("p4", "r1"), ("p9", "r1"), ("p9", "r1")])

RELATION_QUERY = "SELECT ?f ?r WHERE { ?f a :Feature . ?r a :Region . ?f geo:sfWithin ?r }"
# The same question written out: each operand's WKT bound through its own asWKT or a
# geometry, then the relation function.
FILTER_QUERY = """SELECT ?f ?r WHERE {
  ?f a :Feature . ?r a :Region .
  { ?f geo:asWKT ?wa } UNION { ?f geo:hasDefaultGeometry/geo:asWKT ?wa }
    UNION { ?f geo:hasGeometry/geo:asWKT ?wa }
  { ?r geo:asWKT ?wb } UNION { ?r geo:hasDefaultGeometry/geo:asWKT ?wb }
    UNION { ?r geo:hasGeometry/geo:asWKT ?wb }
  FILTER(geof:sfWithin(?wa, ?wb)) }"""


def pairs(store, query, **kwargs):
    rows = store.query(PREFIXES + query, **kwargs)
    return sorted((r["f"][len(EX):], r["r"][len(EX):]) for r in rows)


@pytest.fixture
def features(store):
    store.update(PREFIXES + "INSERT DATA {" + FEATURES + "}")
    return store


def test_relation_pattern_equals_the_filter(features):
    assert pairs(features, RELATION_QUERY) == WITHIN
    assert pairs(features, FILTER_QUERY) == WITHIN
    # Other relations through the rewrite agree with their functions too.
    for relation in ("sfIntersects", "sfTouches", "sfDisjoint", "ehCoveredBy", "rcc8ntpp"):
        assert pairs(features, RELATION_QUERY.replace("sfWithin", relation)) == \
            pairs(features, FILTER_QUERY.replace("sfWithin", relation)), relation
    assert pairs(features, RELATION_QUERY.replace("sfWithin", "sfTouches")) == [("p4", "r2")]


def test_stored_relations_show_only_through_a_variable_predicate(features):
    assert ("p3", "r1") not in pairs(features, RELATION_QUERY)
    rows = features.query(PREFIXES + "SELECT ?f ?r WHERE { ?f ?p ?r FILTER(?p = geo:sfWithin) }")
    assert [(r["f"], r["r"]) for r in rows] == [(EX + "p3", EX + "r1")]


def test_operands_and_projection(features):
    # A blank-node operand stays tied to the labelled feature.
    rows = features.query(PREFIXES + 'SELECT ?r WHERE { _:f geo:sfWithin ?r . _:f :label "P1" . ?r a :Region }')
    assert [r["r"] for r in rows] == [EX + "r1"]
    # A literal operand is passed as it is.
    square = '"POLYGON((0 0,6 0,6 6,0 6,0 0))"^^geo:wktLiteral'
    rows = features.query(PREFIXES + f"SELECT ?f WHERE {{ ?f a :Feature . ?f geo:sfWithin {square} }}")
    assert [r["f"] for r in rows] == [EX + "p1"]
    # SELECT * shows the query's own variables only, also one named like a generated one.
    rows = features.query(PREFIXES + "SELECT * WHERE { ?_topo_wkt_0 a :Feature . ?_topo_wkt_0 geo:sfWithin ?r . ?r a :Region }")
    assert rows[0].variables == ["_topo_wkt_0", "r"]
    assert sorted((r["_topo_wkt_0"][len(EX):], r["r"][len(EX):]) for r in rows) == WITHIN
    # Updates are not rewritten: their WHERE clause matches stored triples only.
    features.update(PREFIXES + "INSERT { ?f :inside ?r } WHERE { ?f geo:sfWithin ?r }")
    rows = features.query(PREFIXES + "SELECT ?f ?r WHERE { ?f :inside ?r }")
    assert [(r["f"], r["r"]) for r in rows] == [(EX + "p3", EX + "r1")]
    # Inside EXISTS the pattern matches stored triples only.
    rows = features.query(PREFIXES + "SELECT ?f WHERE { ?f a :Feature FILTER EXISTS { ?f geo:sfWithin :r1 } }")
    assert [r["f"] for r in rows] == [EX + "p3"]


def test_relation_functions_called_directly(empty_store):
    def ask(expression):
        rows = empty_store.query(PREFIXES + f"SELECT ({expression} AS ?x) WHERE {{}}")
        return rows[0]["x"]

    point = '"POINT(1 0)"^^geo:wktLiteral'
    square = '"POLYGON((0 0,2 0,2 2,0 2,0 0))"^^geo:wktLiteral'
    assert ask(f"geof:sfTouches({point}, {square})") is True
    assert ask(f"geof:ehCoveredBy({point}, {square})") is False  # GeoSPARQL 1.1's pattern
    assert ask(f"geof:relate({point}, {square}, 'F0FFFF212')") is True
    assert ask(f"geof:sfWithin({point}, 'POINT(1 0)')") is None  # not a geometry literal
    assert ask(f"geof:sfWithin({point})") is None


def test_hidden_geometries_never_match(make_store):
    store = make_store()
    store.update(PREFIXES + "INSERT DATA { GRAPH :public {" + FEATURES + """
        :p7 a :Feature ; geo:hasDefaultGeometry :p7g . :p8 a :Feature ; geo:hasDefaultGeometry :p8g . }
      GRAPH :secret {
        :p7g geo:asWKT "POINT(2 2)"^^geo:wktLiteral .
        :r3 a :Region ; geo:hasGeometry :r3g .
        :r3g geo:asWKT "POLYGON((0 0,30 0,30 30,0 30,0 0))"^^geo:wktLiteral . }
      GRAPH :public { :p8g geo:asWKT "POINT(3 3)"^^geo:wktLiteral } }""")
    from_both = f"FROM <{EX}public> FROM <{EX}secret> "
    relation = RELATION_QUERY.replace("WHERE", from_both + "WHERE")
    written = FILTER_QUERY.replace("WHERE", from_both + "WHERE", 1)
    policy = Policy().label_graph(EX + "secret", 5)
    everyone = sorted(WITHIN + [("p7", "r1"), ("p8", "r1")] +
                      [(f, "r3") for f in ("p1", "p2", "p3", "p4", "p7", "p8", "p9", "p9")])
    visible = sorted(WITHIN + [("p8", "r1")])
    cleared = Principal(clearance=5)
    assert pairs(store, relation, policy=policy, principal=cleared) == everyone
    assert pairs(store, written, policy=policy, principal=cleared) == everyone
    assert pairs(store, relation, policy=policy) == visible
    assert pairs(store, written, policy=policy) == visible
