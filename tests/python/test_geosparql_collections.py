"""GeoSPARQL through Store.query where GEOS alone answers wrongly or not at all: relations and
distances over geometry collections (a collection is the point set it covers), through the
relation function and the relation pattern alike, lines that cross where no double holds the
crossing (a member is within what holds it), lines ending a unit in the last place off a
polygon's edge, relation shortcuts against the matrix on invalid
polygons, grid coordinates beyond the pole, and GeoJSON that is no GeoJSON object."""
import itertools
import math
import random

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


def orientation(p, q, r):
    return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])


def segments_cross(p, q, r, s):
    """Whether the segments pq and rs cross at a point inside both (integer coordinates)."""
    return (orientation(r, s, p) * orientation(r, s, q) < 0
            and orientation(p, q, r) * orientation(p, q, s) < 0)


def ring_crossed_by_segment(rng):
    """A closed ring of 3 to 6 integer vertices, no three on one line (sorted around their
    centre, so simple and not flat), and a segment crossing one of its edges."""
    while True:
        corners = {(rng.randint(-20, 20), rng.randint(-20, 20)) for _ in range(rng.randint(3, 6))}
        if len(corners) < 3 or any(orientation(*three) == 0
                                   for three in itertools.combinations(corners, 3)):
            continue
        cx = sum(x for x, _ in corners) / len(corners)
        cy = sum(y for _, y in corners) / len(corners)
        ring = sorted(corners, key=lambda c: math.atan2(c[1] - cy, c[0] - cx))
        ring.append(ring[0])
        segment = [(rng.randint(-30, 30), rng.randint(-30, 30)) for _ in range(2)]
        if segment[0] != segment[1] and any(segments_cross(*segment, ring[i], ring[i + 1])
                                            for i in range(len(ring) - 1)):
            return ring, segment


def coordinates(points):
    return "(" + ",".join(f"{x} {y}" for x, y in points) + ")"


# The segment as a member of each kind of geometry that holds it with the ring: a multi-curve
# (in either order) and a collection, whose matrices with the segment are 1FFF0F1F2 by the
# definition (the segment's interior lies in their interior, its ends are their boundary: an
# odd number of lines end there; the ring lies partly outside it), and one line running round
# the ring and on along the segment, which holds it too (T*F**F***: the segment's interior
# and ends lie in the line, its start inside, its end on the line's boundary).
HOLDERS = {
    "multi-curve": lambda ring, segment: (
        f"MULTILINESTRING({coordinates(ring)},{coordinates(segment)})", "1FFF0F1F2"),
    "multi-curve, segment first": lambda ring, segment: (
        f"MULTILINESTRING({coordinates(segment)},{coordinates(ring)})", "1FFF0F1F2"),
    "collection": lambda ring, segment: (
        f"GEOMETRYCOLLECTION(LINESTRING{coordinates(ring)},LINESTRING{coordinates(segment)})",
        "1FFF0F1F2"),
    "line": lambda ring, segment: (f"LINESTRING{coordinates(ring + segment)}", "T*F**F***"),
}


@pytest.mark.parametrize("holder", sorted(HOLDERS))
def test_a_geometry_holds_its_member_line_whatever_its_crossings(empty_store, holder):
    # The crossings mostly fall where no double holds them.
    rng = random.Random(60)
    cases = []
    for _ in range(2000):
        ring, segment = ring_crossed_by_segment(rng)
        cases.append((f"LINESTRING{coordinates(segment)}", *HOLDERS[holder](ring, segment)))
    rows = " ".join(f"({wkt(a)} {wkt(b)} '{matrix}')" for a, b, matrix in cases)
    solutions = empty_store.query(
        PREFIXES + "SELECT ?a ?b (geof:relate(?a, ?b, ?matrix) AS ?m) "
        "(geof:sfWithin(?a, ?b) AS ?w) (geof:sfContains(?b, ?a) AS ?c) "
        "(geof:sfCrosses(?a, ?b) AS ?x) "
        f"WHERE {{ VALUES (?a ?b ?matrix) {{ {rows} }} }}")
    assert len(solutions) == len(cases)
    wrong = [(str(r["a"]), str(r["b"])) for r in solutions
             if (r["m"], r["w"], r["c"], r["x"]) != (True, True, True, False)]
    assert wrong == []


# Two members crossing at (48/19, 71/38), and their noding cut at that crossing rounded to
# doubles, which lies off the first member and on the second: the noding holds the second
# member and not the first, so neither holds the other (the matrix 1F1F0F1F2 both ways).
MEMBERS = "MULTILINESTRING((0 6.5,3 1),(2 2,6 1))"
ROUNDED = "2.526315789473684 1.868421052631579"
NODED = f"MULTILINESTRING((0 6.5,{ROUNDED}),({ROUNDED},3 1),(2 2,{ROUNDED}),({ROUNDED},6 1))"


@pytest.mark.parametrize("a, b, name, expected", [
    (MEMBERS, NODED, "sfWithin", False),
    (NODED, MEMBERS, "sfContains", False),
    (NODED, MEMBERS, "sfWithin", False),
    ("LINESTRING(0 6.5,3 1)", MEMBERS, "sfWithin", True),
    ("LINESTRING(0 6.5,3 1)", NODED, "sfWithin", False),
    ("LINESTRING(2 2,6 1)", NODED, "sfWithin", True),
    (f"POINT({ROUNDED})", "LINESTRING(0 6.5,3 1)", "sfIntersects", False),
    (f"POINT({ROUNDED})", "LINESTRING(2 2,6 1)", "sfWithin", True),
])
def test_lines_relate_exactly_at_rounded_crossings(store, a, b, name, expected):
    store.update(PREFIXES + f"INSERT DATA {{ <{EX}a> geo:asWKT {wkt(a)} . "
                            f"<{EX}b> geo:asWKT {wkt(b)} }}")
    assert store.query(PREFIXES + f"ASK {{ <{EX}a> geo:{name} <{EX}b> }}") is expected
    assert value(store, relation(name, a, b)) is expected


def test_rounded_noding_matrix(empty_store):
    assert value(empty_store, relate(MEMBERS, NODED, "1F1F0F1F2")) is True
    assert value(empty_store, relate(MEMBERS, NODED, "**F******")) is False
    assert value(empty_store, relate(NODED, MEMBERS, "1F1F0F1F2")) is True


# A triangle whose edge from (9 2) to (0 7) passes through (6.75 3.25); (7.2 3) as doubles lies
# 8.9e-16 outside it, so the first line crosses the triangle's boundary and the second, ending
# on the edge, lies within the triangle.
TRIANGLE = "POLYGON((0 7,-0.5 -4.5,9 2,0 7))"
CROSSES_NEAR_END = "LINESTRING(7.2 3,2 3)"
ENDS_ON_EDGE = "LINESTRING(6.75 3.25,2 3)"


@pytest.mark.parametrize("a, b, name, expected", [
    (CROSSES_NEAR_END, TRIANGLE, "sfCrosses", True),
    (CROSSES_NEAR_END, TRIANGLE, "sfWithin", False),
    (CROSSES_NEAR_END, TRIANGLE, "sfTouches", False),
    (TRIANGLE, CROSSES_NEAR_END, "sfContains", False),
    (TRIANGLE, CROSSES_NEAR_END, "sfCrosses", True),
    (ENDS_ON_EDGE, TRIANGLE, "sfWithin", True),
    (ENDS_ON_EDGE, TRIANGLE, "sfCrosses", False),
    (TRIANGLE, ENDS_ON_EDGE, "sfContains", True),
])
def test_lines_relate_exactly_to_an_edge_they_end_near(store, a, b, name, expected):
    test_lines_relate_exactly_at_rounded_crossings(store, a, b, name, expected)


def test_line_ending_near_an_edge_matrix(empty_store):
    assert value(empty_store, relate(CROSSES_NEAR_END, TRIANGLE, "1010F0212")) is True
    assert value(empty_store, relate(ENDS_ON_EDGE, TRIANGLE, "1FF00F212")) is True
    assert value(empty_store, relate(TRIANGLE, CROSSES_NEAR_END, "1020F1102")) is True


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

