"""GeoSPARQL through Store.query where GEOS alone answers wrongly or not at all: relations and
distances over geometry collections (a collection is the point set it covers), through the
relation function and the relation pattern alike, relation shortcuts against the matrix on
invalid polygons, grid coordinates beyond the pole, and GeoJSON that is no GeoJSON object."""
import pytest

from conftest import EX
from test_geosparql_functions import PREFIXES, value, wkt

# Two overlapping squares; lines and a square whose members overlap; a square with a line
# leaving it and a point apart.
SQUARES = "GEOMETRYCOLLECTION(POLYGON((0 0,2 0,2 2,0 2,0 0)),POLYGON((1 1,3 1,3 3,1 3,1 1)))"
TANGLE = ("GEOMETRYCOLLECTION(LINESTRING(5 5,0 0,5 1,4 3),LINESTRING(0 4,4 4,4 1),"
          "POLYGON((3 2,3 5,5 5,5 2,3 2)))")
MIXED = "GEOMETRYCOLLECTION(POLYGON((0 0,2 0,2 2,0 2,0 0)),LINESTRING(1 1,5 1),POINT(7 7))"
LINE_ONLY = "GEOMETRYCOLLECTION(LINESTRING(4 5,0 2))"
# A square and a line touching its edge at one point (1 0), which is the collection's
# boundary; two triangles whose merged boundary gets a rounded vertex near (2.6 0.4), while
# (1 2) and (2 1) lie exactly on the first one's edge.
TOUCHING = "GEOMETRYCOLLECTION(POLYGON((0 0,2 0,2 2,0 2,0 0)),LINESTRING(0 -1,1 0,2 -1))"
CROSSING = "GEOMETRYCOLLECTION(POLYGON((0 0,3 0,0 3,0 0)),POLYGON((1 0,5 1,5 0,1 0)))"


def relation(name, a, b):
    return f"geof:{name}({wkt(a)}, {wkt(b)})"


def relate(a, b, pattern):
    return f"geof:relate({wkt(a)}, {wkt(b)}, '{pattern}')"


@pytest.mark.parametrize("expression, expected", [
    # the point lies apart from the line (GEOS threw on the collection's boundary)
    (relate("POINT(6 5)", LINE_ONLY, "*********"), True),
    (relate("POINT(6 5)", LINE_ONLY, "FF0FFF102"), True),
    (relation("rcc8dc", "POINT(6 5)", LINE_ONLY), False),
    (relation("sfDisjoint", "POINT(6 5)", LINE_ONLY), True),
    # overlapping members: inside, on a member's edge inside the other, in one member only
    (relation("sfIntersects", SQUARES, "POINT(1.5 1.5)"), True),
    (relation("sfIntersects", SQUARES, "POINT(1 1)"), True),
    (relation("sfIntersects", "POINT(1 1)", SQUARES), True),
    (relation("sfDisjoint", SQUARES, "POINT(2.5 2.5)"), False),
    (relation("sfDisjoint", "POINT(2.5 2.5)", SQUARES), False),
    (relate(SQUARES, "POINT(1 1)", "0F2FF1FF2"), True),
    (relate("POINT(2.5 2.5)", SQUARES, "0FFFFF212"), True),
    (relation("sfIntersects", SQUARES, "POINT(9 9)"), False),
    (relate(SQUARES, "POLYGON((0 0,3 0,3 3,0 3,0 0))", "2FF11F212"), True),
    (relation("sfWithin", SQUARES, "POLYGON((0 0,3 0,3 3,0 3,0 0))"), True),
    # a collection is within and equal to itself
    (relation("sfWithin", TANGLE, TANGLE), True),
    (relation("sfEquals", TANGLE, TANGLE), True),
    (relation("rcc8eq", TANGLE, TANGLE), True),
    (relate(TANGLE, TANGLE, "2FFF1FFF2"), True),
    # members of three dimensions: a line crossing only the line member, the point member
    (relate(MIXED, "LINESTRING(3 0,3 3)", "0F2FF1102"), True),
    (relation("sfCrosses", "LINESTRING(3 0,3 3)", MIXED), True),
    (relate(MIXED, "POINT(7 7)", "0F2FF1FF2"), True),
    (relation("sfContains", MIXED, "POINT(7 7)"), True),
    (relate(MIXED, "POLYGON((1 0,5 0,5 2,1 2,1 0))", "212111212"), True),
    (relation("sfEquals", MIXED, MIXED), True),
    (relate("GEOMETRYCOLLECTION EMPTY", "POINT(1 1)", "FFFFFF0F2"), True),
    # a line touching the polygon at a point: that point is boundary only
    (relate(TOUCHING, TOUCHING, "TFFFTFFFT"), True),
    (relate(TOUCHING, TOUCHING, "2FFF1FFF2"), True),
    (relate("POINT(1 0)", TOUCHING, "F0FFFF212"), True),
    (relate("POINT(0.5 -0.5)", TOUCHING, "0FFFFF212"), True),
    (relate("POINT(0 -1)", TOUCHING, "F0FFFF212"), True),
    # points and vertices exactly on a member's edge stay there after the merge
    (relate("POINT(1 2)", CROSSING, "F0FFFF212"), True),
    (relate("LINESTRING(3 3,2 1,4 2)", CROSSING, "F01FF0212"), True),
    (relation("sfCrosses", "LINESTRING(3 3,2 1,4 2)", CROSSING), False),
    (relation("sfTouches", "LINESTRING(3 3,2 1,4 2)", CROSSING), True),
    (relation("sfEquals", CROSSING, CROSSING), True),
    # distance: 0 where a collection meets the other geometry
    (f"geof:distance({wkt(SQUARES)}, {wkt('POINT(1 1)')}, uom:metre)", 0.0),
    (f"geof:distance({wkt('POINT(2.5 2.5)')}, {wkt(SQUARES)}, uom:metre)", 0.0),
])
def test_collections_are_their_point_sets(empty_store, expression, expected):
    assert value(empty_store, expression) == expected


@pytest.mark.parametrize("a, b, name, expected", [
    ("POINT(1 0)", TOUCHING, "sfWithin", False),
    ("POINT(1 0)", TOUCHING, "sfTouches", True),
    ("POINT(1 2)", CROSSING, "sfWithin", False),
    ("POINT(1 2)", CROSSING, "sfTouches", True),
    ("LINESTRING(3 3,2 1,4 2)", CROSSING, "sfCrosses", False),
    (TOUCHING, TOUCHING, "sfEquals", True),
])
def test_relation_pattern_and_function_agree_on_collections(store, a, b, name, expected):
    store.update(PREFIXES + f"INSERT DATA {{ <{EX}a> geo:asWKT {wkt(a)} . "
                            f"<{EX}b> geo:asWKT {wkt(b)} }}")
    assert store.query(PREFIXES + f"ASK {{ <{EX}a> geo:{name} <{EX}b> }}") is expected
    assert value(store, relation(name, a, b)) is expected


# A self-intersecting "bow-tie" polygon, a square touching it, a multipolygon of overlapping
# squares (GEOS computes no matrix for it against the point: no relation answers) and a hole
# reaching out of its polygon: each relation answers what its own matrix pattern answers.
BOWTIE = "POLYGON((3 4,5 6,5 4,3 6,3 4))"
INVALID_PAIRS = [
    (BOWTIE, "POLYGON((5 4,6 4,6 6,5 6,5 4))"),
    ("POLYGON((5 4,6 4,6 6,5 6,5 4))", BOWTIE),
    (BOWTIE, "POINT(4 5)"),
    ("MULTIPOLYGON(((0 0,2 0,2 2,0 2,0 0)),((1 1,3 1,3 3,1 3,1 1)))", "POINT(1 1)"),
    ("POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,5 1,5 2,1 2,1 1))", "POINT(4.5 1.5)"),
]
PATTERNS = {"sfContains": "T*****FF*", "sfWithin": "T*F**F***", "sfIntersects": "T********",
            "sfDisjoint": "FF*FF****"}


@pytest.mark.parametrize("a, b", INVALID_PAIRS)
@pytest.mark.parametrize("name", sorted(PATTERNS))
def test_shortcuts_answer_as_the_matrix(empty_store, name, a, b):
    fast = value(empty_store, relation(name, a, b))
    if name == "sfIntersects":  # any of II, IB, BI, BB non-empty; none without a matrix
        answers = [value(empty_store, relate(a, b, p))
                   for p in ("T********", "*T*******", "***T*****", "****T****")]
        full = None if None in answers else any(answers)
    else:
        full = value(empty_store, relate(a, b, PATTERNS[name]))
    assert fast == full


UTM31 = "<http://www.opengis.net/def/crs/EPSG/0/32631> "
BNG = "<http://www.opengis.net/def/crs/EPSG/0/27700> "
CRS84_ARG = "'http://www.opengis.net/def/crs/OGC/1.3/CRS84'"


@pytest.mark.parametrize("point, answers", [
    (UTM31 + "POINT(500000 30000000)", False),
    (UTM31 + "POINT(500000 1000000000000)", False),
    (UTM31 + "POINT(500000 -30000000)", False),
    (UTM31 + "POINT(500000 9997000)", True),  # a kilometre short of the pole
    ("<http://www.opengis.net/def/crs/EPSG/0/32731> POINT(500000 -9000000)", False),
    ("<http://www.opengis.net/def/crs/EPSG/0/32731> POINT(500000 1000000)", True),
    (BNG + "POINT(400000 30000000)", False),
    (BNG + "POINT(400000 -30000000)", False),
    (BNG + "POINT(530000 180000)", True),
])
def test_grid_coordinates_beyond_the_pole_give_none(empty_store, point, answers):
    answer = value(empty_store, f"quarn:transform({wkt(point)}, {CRS84_ARG})")
    assert (answer is not None) == answers


CRS84_IRI = "http://www.opengis.net/def/crs/OGC/1.3/CRS84"


@pytest.mark.parametrize("text, answers", [
    ('{"type":"Foo"}', False),
    ('{"type":"Point"}', False),
    ('{"type":"Point","coordinates":{}}', False),
    ('{"type":"Feature"}', False),
    ('{"type":"FeatureCollection","features":{}}', False),
    ('{"coordinates":[1,2]}', False),
    ('[{"type":"Point","coordinates":[1,2]}]', False),
    ('{"type":"Point","coordinates":[1,2]}', True),
    ('{"type":"GeometryCollection","geometries":[]}', True),
    ('{"type":"Feature","geometry":null,"properties":null}', True),
    ('{"type":"FeatureCollection","features":[]}', True),
])
def test_get_srid_reads_only_geojson_objects(empty_store, text, answers):
    answer = value(empty_store, f"geof:getSRID('{text}'^^geo:geoJSONLiteral)")
    assert answer == (CRS84_IRI if answers else None)

