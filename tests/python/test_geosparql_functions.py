"""GeoSPARQL measures, constructive and engine functions through Store.query, on literals in
every supported reference system, and hostile arguments that must end in bounded time with no
result rather than a crash."""
import math

import pytest

PREFIXES = (
    "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
    "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
    "PREFIX uom: <http://www.opengis.net/def/uom/OGC/1.0/> "
    "PREFIX spatialF: <http://jena.apache.org/function/spatial#> "
    "PREFIX quarn: <urn:quarn:function#> "
    "PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> "
)
CRS84 = "<http://www.opengis.net/def/crs/OGC/1.3/CRS84> "
BNG = "<http://www.opengis.net/def/crs/EPSG/0/27700> "


def wkt(text):
    return f'"{text}"^^geo:wktLiteral'


def value(store, expression):
    rows = store.query(PREFIXES + f"SELECT ({expression} AS ?x) WHERE {{}}")
    return rows[0]["x"]


def point_of(text):
    """The (x, y) of a WKT point literal's text."""
    inner = text[text.index("POINT(") + 6:text.index(")")]
    return tuple(float(v) for v in inner.split())


DEGREE = 6371008.8 * math.pi / 180  # one degree of a great circle, in metres


@pytest.mark.parametrize("expression, expected, tolerance", [
    # 1°×1° square on the equator, in CRS84 and in EPSG:4326 (latitude first), either way round
    (f"geof:area({wkt('POLYGON((0 0,1 0,1 1,0 1,0 0))')}, uom:square_metre)", 12308778361.469452, 1e-12),
    (f"geof:area({wkt('<EPSG:4326> POLYGON((0 0,0 1,1 1,1 0,0 0))')}, uom:square_metre)", 12308778361.469452, 1e-12),
    (f"geof:area({wkt('POLYGON((0 0,0 1,1 1,1 0,0 0))')}, uom:square_kilometre)", 12308.778361469452, 1e-12),
    (f"geof:length({wkt('LINESTRING(0 0,0 1)')}, uom:metre)", DEGREE, 1e-12),
    # one degree of longitude on the equator given in Web Mercator metres
    (f"geof:length({wkt('<EPSG:3857> LINESTRING(0 0,111319.49079327357 0)')}, uom:kilometre)", DEGREE / 1000, 1e-9),
    (f"geof:distance({wkt('POINT(0 0)')}, {wkt('POINT(1 0)')}, uom:metre)", 111195.0802335329, 0),
    (f"geof:distance({wkt('<EPSG:32631> POINT(500000 0)')}, {wkt('POINT(4 0)')}, uom:metre)", 111195.0802335329, 1e-9),
    (f"geof:distance({wkt('POINT(0 0)')}, {wkt('POINT(180 0)')}, uom:metre)", math.pi * 6371008.8, 1e-12),
    # a 1 km buffer: the inscribed 32-gon of the circle, as the buffer's local projection sees it
    (f"geof:area(geof:buffer({wkt('POINT(10 0)')}, 1000, uom:metre), uom:square_metre)",
     16 * math.sin(math.pi / 16) * 1e6, 1e-2),
    (f"geof:area(geof:buffer({wkt('<EPSG:27700> POINT(530000 180000)')}, 1, uom:kilometre), uom:square_kilometre)",
     16 * math.sin(math.pi / 16), 2e-2),
])
def test_measures(empty_store, expression, expected, tolerance):
    assert value(empty_store, expression) == pytest.approx(expected, rel=tolerance, abs=0)


@pytest.mark.parametrize("expression, expected", [
    (f"geof:centroid({wkt('<EPSG:4326> POLYGON((0 0,0 2,1 2,1 0,0 0))')})", CRS84 + "POINT(1 0.5)"),
    (f"geof:envelope({wkt('LINESTRING(0 0,2 1)')})", CRS84 + "POLYGON((2 0,2 1,0 1,0 0,2 0))"),
    (f"geof:convexHull({wkt('MULTIPOINT((0 0),(2 0),(1 1),(2 2),(0 2))')})", CRS84 + "POLYGON((0 0,2 0,2 2,0 2,0 0))"),
    (f"geof:intersection({wkt('POLYGON((0 0,2 0,2 2,0 2,0 0))')}, {wkt('<EPSG:4326> POLYGON((1 1,3 1,3 3,1 3,1 1))')})",
     CRS84 + "MULTIPOLYGON(((2 2,1 2,1 1,2 1,2 2)))"),
    (f"geof:difference({wkt('POLYGON((0 0,2 0,2 2,0 2,0 0))')}, {wkt('POLYGON((0 0,2 0,2 2,0 2,0 0))')})",
     CRS84 + "MULTIPOLYGON EMPTY"),
    (f"geof:symDifference({wkt('POLYGON((0 0,1 0,1 1,0 1,0 0))')}, {wkt('POLYGON((5 5,6 5,6 6,5 6,5 5))')})",
     CRS84 + "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((5 5,6 5,6 6,5 6,5 5)))"),
    (f"geof:getSRID({wkt('<EPSG:27700> POINT(1 2)')})", "http://www.opengis.net/def/crs/EPSG/0/27700"),
    (f"geof:getSRID({wkt('<urn:ogc:def:crs:EPSG::32630> POINT(1 2)')})", "http://www.opengis.net/def/crs/EPSG/0/32630"),
    (f"geof:boundary({wkt('LINESTRING(0 0,1 0,1 1)')})", CRS84 + "MULTIPOINT((0 0),(1 1))"),
    (f"spatialF:transform({wkt('<EPSG:4326> POINT(2 1)')}, geo:geoJSONLiteral, 'urn:ogc:def:crs:OGC::CRS84')",
     '{"type":"Point","coordinates":[1.0,2.0]}'),
    (f"spatialF:transformDatatype({wkt('<EPSG:3857> POINT(0 0)')}, geo:wktLiteral)",
     "<http://www.opengis.net/def/crs/EPSG/0/3857> POINT(0 0)"),
    (f"spatialF:transformSRS({wkt('POINT(3 0)')}, 'EPSG:32631')",
     "<http://www.opengis.net/def/crs/EPSG/0/32631> POINT(500000 0)"),
    (f"geof:isSimple({wkt('LINESTRING(0 0,1 1,1 0,0 1)')})", False),
    (f"geof:spatialDimension({wkt('POINT(1 2)')})", 2),
    (f"geof:dimension({wkt('POINT(1 2)')})", 0),
])
def test_constructive_and_engine_functions(empty_store, expression, expected):
    assert value(empty_store, expression) == expected


def test_transform_to_the_grid(empty_store):
    text = value(empty_store, f"quarn:transform({wkt('POINT(-0.1276 51.5072)')}, 'EPSG:27700')")
    assert text.startswith(BNG)
    x, y = point_of(text)
    assert x == pytest.approx(530043.194, abs=0.001)
    assert y == pytest.approx(180358.210, abs=0.001)


def ring(n, dx=0.0):
    points = [(dx + 10 * math.cos(2 * math.pi * i / n), 10 * math.sin(2 * math.pi * i / n)) for i in range(n)]
    points.append(points[0])
    return "POLYGON((" + ",".join(f"{x:.9f} {y:.9f}" for x, y in points) + "))"


@pytest.mark.parametrize("expression, answers", [
    (f"geof:buffer({wkt('POINT(0 0)')}, '1e306'^^xsd:double, uom:kilometre)", False),
    (f"geof:buffer({wkt('POINT(0 0)')}, 'INF'^^xsd:double, uom:metre)", False),
    (f"geof:buffer({wkt('POINT(0 89.9996)')}, 1, uom:metre)", False),
    (f"geof:union({wkt(ring(100000))}, {wkt(ring(100000, 5))})", True),
    (f"geof:intersection({wkt(ring(100000))}, {wkt(ring(100000, 5))})", True),
    (f"geof:union({wkt('POLYGON((0 0,inf 0,1 1,0 0))')}, {wkt('POLYGON((0 0,1 0,1 1,0 0))')})", False),
    (f"geof:distance({wkt('POINT(NaN 0)')}, {wkt('POINT(1 0)')}, uom:metre)", False),
    (f"geof:convexHull('{{\"type\":\"MultiPoint\",\"coordinates\":[[0,0],[1e400,1],[2,2],[3,0]]}}'^^geo:geoJSONLiteral)", False),
    (f"geof:sfWithin({wkt('GEOMETRYCOLLECTION(' * 100000 + 'POINT(1 1)' + ')' * 100000)}, {wkt('POINT(1 1)')})", False),
])
def test_hostile_arguments(empty_store, expression, answers):
    assert (value(empty_store, expression) is not None) == answers


def geojson(text):
    return f"'{text}'^^geo:geoJSONLiteral"


@pytest.mark.parametrize("literal, well_formed", [
    (wkt("POLYGON((0 0, 1 0, 1 1, 0 0))"), True),
    (wkt("POLYGON((0 0, 1 0, 1 1))"), False),
    (wkt("POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2))"), False),
    (wkt("MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6)))"), False),
    (geojson('{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]}'), True),
    (geojson('{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]}'), False),
])
def test_a_ring_that_does_not_end_where_it_starts_is_ill_formed(empty_store, literal, well_formed):
    """Such a literal is no polygon: every function of it is unbound, as for any ill-formed
    geometry (it is not closed for the caller, which once gave an area of 6.15e9 m²)."""
    for expression in (f"geof:area({literal}, uom:square_metre)",
                       f"geof:sfIntersects({literal}, {wkt('POINT(0.9 0.1)')})",
                       f"geof:asGeoJSON({literal})"):
        assert (value(empty_store, expression) is not None) == well_formed, expression
