/*
 * Moves coordinates between reference systems by way of WGS84 longitude and latitude in degrees:
 * to_wgs84 goes from the source system to that hub and from_wgs84 goes on to the target. Inside,
 * the projections and the datum shift work in radians and metres. transform_coordinates applies
 * this pair to a whole geometry through a walker that rebuilds it coordinate by coordinate, and
 * one coordinate that fails voids the whole result. parse_crs and crs_iri translate between
 * identifiers and the Crs values that select the path.
 */
#include "geo/crs/crs.h"

#include <array>
#include <charconv>
#include <cmath>
#include <variant>

#include "geo/vocabulary.h"
#include "util/cancel_flag.h"
#include "util/overloaded.h"

namespace quarn::geo {

namespace {

// Multiply degrees by DEG to get radians, and radians by RAD to get degrees.
constexpr double DEG = 0.017453292519943295;
constexpr double RAD = 57.29577951308232;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double MERCATOR_R = 6378137.0;

constexpr std::string_view CRS_EPSG_PREFIX = "http://www.opengis.net/def/crs/EPSG/0/";

// Semi-axes and false offsets in metres, f0 the scale on the central meridian, and the true origin
// lat0, lon0 in degrees.
struct TmParams {
  double a, b, f0, lat0, lon0, false_easting, false_northing;
};

constexpr TmParams BRITISH_NATIONAL_GRID = {6377563.396, 6356256.909, 0.9996012717, 49, -2,
                                            400000, -100000};

// `a` is the semi-major axis in metres and e2 the squared eccentricity. one_minus_e2 is stored
// beside e2 and must be changed together with it.
struct Ellipsoid {
  double a, e2, one_minus_e2;
};
constexpr Ellipsoid WGS84 = {6378137.0, 0.006694379990141316, 0.9933056200098587};
constexpr Ellipsoid AIRY = {6377563.396, 0.006670540074149084, 0.9933294599258509};

// Helmert WGS84 -> OSGB36.
constexpr double TX = -446.448, TY = 125.157, TZ = -542.06;
// The scale factor and its reciprocal; to_wgs84 undoes the shift with the second, so the two must
// stay in step.
constexpr double S = 1.0000204894, S_INVERSE = 0.9999795110198069;
// Rotation angles in radians, small enough to stand in for their own sines in the matrix.
constexpr double RX = 7.281901490265231e-7, RY = 1.1974897923405538e-6,
                 RZ = 4.082616008623402e-6;

// Three ranges: zones 1 to 60 north, zones 1 to 60 south, and 25828 to 25838 for zones 28 to 38
// north. utm_zone relies on a code having passed this test.
bool utm_code(std::uint32_t code) {
  return (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760) ||
         (code >= 25828 && code <= 25838);
}

// Accepts one leading "+" and leading zeros, so "+32630" and "032630" both read as 32630.
std::optional<std::uint16_t> read_code(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the value at 655359 or less before the return, so the 32-bit
    // arithmetic cannot overflow.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// ---- transverse Mercator: the Ordnance Survey series (British National Grid) ----

double meridional_arc(const TmParams& p, double n, double phi) {
  // The scaled distance along the meridian from lat0 to phi. At phi equal to lat0, d is 0 and so
  // is the result; south of it the result is negative.
  double phi0 = p.lat0 * DEG;
  double n2 = n * n, n3 = n2 * n;
  double d = phi - phi0, s = phi + phi0;
  return p.b * p.f0 *
         ((1 + n + 1.25 * n2 + 1.25 * n3) * d - (3 * n + 3 * n2 + 21.0 / 8 * n3) * std::sin(d) * std::cos(s) +
          (15.0 / 8 * n2 + 15.0 / 8 * n3) * std::sin(2 * d) * std::cos(2 * s) -
          35.0 / 24 * n3 * std::sin(3 * d) * std::cos(3 * s));
}

// Takes latitude and longitude in radians on the ellipsoid of `p` and returns easting, then
// northing, in metres.
std::optional<std::pair<double, double>> transverse_mercator(const TmParams& p, double phi,
                                                             double lambda) {
  if (std::fabs(phi) > HALF_PI) return std::nullopt;
  double n = (p.a - p.b) / (p.a + p.b);
  double e2 = (p.a * p.a - p.b * p.b) / (p.a * p.a);
  double sin_phi = std::sin(phi), cos_phi = std::cos(phi), tan_phi = std::tan(phi);
  double w = 1 - e2 * sin_phi * sin_phi;
  // nu and rho are the radii of curvature across and along the meridian, both already scaled by
  // f0; eta2 measures how far they differ.
  double nu = p.a * p.f0 / std::sqrt(w);
  double rho = p.a * p.f0 * (1 - e2) / std::pow(w, 1.5);
  double eta2 = nu / rho - 1;
  double t2 = tan_phi * tan_phi, t4 = t2 * t2;
  double c3 = cos_phi * cos_phi * cos_phi, c5 = c3 * cos_phi * cos_phi;
  double I = meridional_arc(p, n, phi) + p.false_northing;
  double II = nu / 2 * sin_phi * cos_phi;
  double III = nu / 24 * sin_phi * c3 * (5 - t2 + 9 * eta2);
  double IIIA = nu / 720 * sin_phi * c5 * (61 - 58 * t2 + t4);
  double IV = nu * cos_phi;
  double V = nu / 6 * c3 * (nu / rho - t2);
  double VI = nu / 120 * c5 * (5 - 18 * t2 + t4 + 14 * eta2 - 58 * t2 * eta2);
  double dl = lambda - p.lon0 * DEG;
  double dl2 = dl * dl;
  double northing = I + II * dl2 + III * dl2 * dl2 + IIIA * dl2 * dl2 * dl2;
  double easting = p.false_easting + IV * dl + V * dl2 * dl + VI * dl2 * dl2 * dl;
  if (!std::isfinite(northing) || !std::isfinite(easting)) return std::nullopt;
  return std::pair{easting, northing};
}

// `e` is the easting, not an eccentricity. The result is latitude, then longitude, in radians.
std::optional<std::pair<double, double>> inverse_transverse_mercator(const TmParams& p, double e,
                                                                     double north) {
  double n = (p.a - p.b) / (p.a + p.b);
  double e2 = (p.a * p.a - p.b * p.b) / (p.a * p.a);
  // The first guess treats the meridian as a circle of radius a * f0; the loop then corrects it.
  double phi = p.lat0 * DEG + (north - p.false_northing) / (p.a * p.f0);
  bool converged = false;
  // Each step turns the northing still missing into an angle, until it is below a hundredth of a
  // millimetre. The cap of 32 steps ends the loop for input that does not settle.
  for (int i = 0; i < 32; ++i) {
    double r = north - p.false_northing - meridional_arc(p, n, phi);
    if (std::fabs(r) < 1e-5) {
      converged = true;
      break;
    }
    phi += r / (p.a * p.f0);
  }
  // A footpoint latitude beyond a pole means a northing beyond it: no point of the grid.
  if (!converged || std::fabs(phi) > HALF_PI) return std::nullopt;
  double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
  double w = 1 - e2 * sin_phi * sin_phi;
  double nu = p.a * p.f0 / std::sqrt(w);
  double rho = p.a * p.f0 * (1 - e2) / std::pow(w, 1.5);
  double eta2 = nu / rho - 1;
  double t = std::tan(phi), t2 = t * t, t4 = t2 * t2, t6 = t4 * t2;
  double sec = 1 / cos_phi;
  double nu3 = nu * nu * nu, nu5 = nu3 * nu * nu, nu7 = nu5 * nu * nu;
  // The coefficients step from the footpoint latitude to the real point: VII to IX scale even
  // powers of the easting offset for the latitude, X to XIIA odd powers for the longitude. With no
  // offset the latitude is phi itself.
  double VII = t / (2 * rho * nu);
  double VIII = t / (24 * rho * nu3) * (5 + 3 * t2 + eta2 - 9 * t2 * eta2);
  double IX = t / (720 * rho * nu5) * (61 + 90 * t2 + 45 * t4);
  double X = sec / nu;
  double XI = sec / (6 * nu3) * (nu / rho + 2 * t2);
  double XII = sec / (120 * nu5) * (5 + 28 * t2 + 24 * t4);
  double XIIA = sec / (5040 * nu7) * (61 + 662 * t2 + 1320 * t4 + 720 * t6);
  double de = e - p.false_easting, de2 = de * de;
  double lat = phi - VII * de2 + VIII * de2 * de2 - IX * de2 * de2 * de2;
  double lon = p.lon0 * DEG + X * de - XI * de2 * de + XII * de2 * de2 * de -
               XIIA * de2 * de2 * de2 * de;
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > HALF_PI)
    return std::nullopt;
  return std::pair{lat, lon};
}

// ---- transverse Mercator: the Krüger series (UTM), accurate well beyond the zone ----

struct Utm {
  // The central meridian in degrees and the false northing in metres.
  double lon0, false_northing;
};

// The ranges are tested from the highest down. 32630 is zone 30 with meridian -3, 32733 is zone 33
// south with meridian 15 and a false northing of 10000000, and 25832 is zone 32 with meridian 9.
Utm utm_zone(std::uint16_t code) {
  int zone = code >= 32701 ? code - 32700 : code >= 32601 ? code - 32600 : code - 25800;
  return {6.0 * zone - 183, code >= 32701 && code <= 32760 ? 10000000.0 : 0.0};
}

constexpr double UTM_A = 6378137.0, UTM_B = 6356752.314245179, UTM_K0 = 0.9996;
constexpr double UTM_FALSE_EASTING = 500000.0;

// big_a is the radius of the circle with the same meridian length as the ellipsoid. alpha serves
// the forward projection, beta its inverse, and delta turns a conformal latitude into a geodetic
// one.
struct Kruger {
  double n, big_a;
  std::array<double, 4> alpha, beta, delta;
};

// The series to the fourth order in the third flattening n (its error is below a micrometre).
const Kruger& kruger() {
  // Computed on the first call and read-only after that; C++ makes the initialisation of a local
  // static run once even when threads race.
  static const Kruger k = [] {
    double n = (UTM_A - UTM_B) / (UTM_A + UTM_B), n2 = n * n, n3 = n2 * n, n4 = n3 * n;
    return Kruger{n,
                  UTM_A / (1 + n) * (1 + n2 / 4 + n4 / 64),
                  {n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180,
                   13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440, 61 * n3 / 240 - 103 * n4 / 140,
                   49561 * n4 / 161280},
                  {n / 2 - 2 * n2 / 3 + 37 * n3 / 96 - n4 / 360,
                   n2 / 48 + n3 / 15 - 437 * n4 / 1440, 17 * n3 / 480 - 37 * n4 / 840,
                   4397 * n4 / 161280},
                  {2 * n - 2 * n2 / 3 - 2 * n3 + 116 * n4 / 45,
                   7 * n2 / 3 - 8 * n3 / 5 - 227 * n4 / 45, 56 * n3 / 15 - 136 * n4 / 35,
                   4279 * n4 / 630}};
  }();
  return k;
}

std::optional<std::pair<double, double>> utm_forward(const Utm& z, double phi, double lambda) {
  if (std::fabs(phi) > HALF_PI) return std::nullopt;
  const Kruger& k = kruger();
  // This equals the ellipsoid's first eccentricity, expressed through n.
  double c = 2 * std::sqrt(k.n) / (1 + k.n);
  double s = std::sin(phi);
  // t is the tangent of the conformal latitude. At a pole it is infinite, which makes xi plus or
  // minus π/2 and eta 0, so the pole still gets a finite point.
  double t = std::sinh(std::atanh(s) - c * std::atanh(c * s));
  double dl = lambda - z.lon0 * DEG;
  double xi = std::atan2(t, std::cos(dl));
  // On the equator 90 degrees from the central meridian this is infinite; the finiteness test
  // below turns that into no result.
  double eta = std::atanh(std::sin(dl) / std::sqrt(1 + t * t));
  double e = eta, n = xi;
  // The corrections are evaluated at the uncorrected xi and eta, so e and n must stay separate
  // variables.
  for (int j = 1; j <= 4; ++j) {
    e += k.alpha[j - 1] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
    n += k.alpha[j - 1] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
  }
  double easting = UTM_FALSE_EASTING + UTM_K0 * k.big_a * e;
  double northing = z.false_northing + UTM_K0 * k.big_a * n;
  if (!std::isfinite(easting) || !std::isfinite(northing)) return std::nullopt;
  return std::pair{easting, northing};
}

std::optional<std::pair<double, double>> utm_inverse(const Utm& z, double easting,
                                                     double northing) {
  const Kruger& k = kruger();
  // Offsets and scale are removed first, leaving the dimensionless pair that the beta series
  // corrects.
  double xi = (northing - z.false_northing) / (UTM_K0 * k.big_a);
  double eta = (easting - UTM_FALSE_EASTING) / (UTM_K0 * k.big_a);
  // The series inverts the strip between the poles only; beyond them it would wrap round.
  if (std::fabs(xi) > HALF_PI) return std::nullopt;
  double xp = xi, ep = eta;
  for (int j = 1; j <= 4; ++j) {
    xp -= k.beta[j - 1] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
    ep -= k.beta[j - 1] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
  }
  // The conformal latitude; the delta series below makes it geodetic.
  double chi = std::asin(std::sin(xp) / std::cosh(ep));
  double phi = chi;
  for (int j = 1; j <= 4; ++j) phi += k.delta[j - 1] * std::sin(2 * j * chi);
  // The longitude is not wrapped into range; to_wgs84 refuses one beyond 180 degrees.
  double lambda = z.lon0 * DEG + std::atan2(std::sinh(ep), std::cos(xp));
  if (!std::isfinite(phi) || !std::isfinite(lambda)) return std::nullopt;
  return std::pair{phi, lambda};
}

// ---- datum shift between WGS84 and OSGB36 ----

struct Xyz {
  // Earth-centred Cartesian coordinates in metres.
  double x, y, z;
};

// The point is taken to lie on the ellipsoid itself, at height 0.
Xyz geocentric(const Ellipsoid& el, double phi, double lambda) {
  double s = std::sin(phi);
  double nu = el.a / std::sqrt(1 - el.e2 * s * s);
  return {nu * std::cos(phi) * std::cos(lambda), nu * std::cos(phi) * std::sin(lambda),
          nu * el.one_minus_e2 * s};
}

// Geodetic latitude and longitude by fixed-point iteration (at most 32 steps).
std::optional<std::pair<double, double>> geodetic(const Ellipsoid& el, const Xyz& c) {
  double lambda = std::atan2(c.y, c.x);
  double p = std::sqrt(c.x * c.x + c.y * c.y);
  // Exact for a point on the ellipsoid. The datum shift leaves points slightly off it, which is
  // why the loop refines this value.
  double phi = std::atan2(c.z, p * el.one_minus_e2);
  for (int i = 0; i < 32; ++i) {
    double s = std::sin(phi);
    double nu = el.a / std::sqrt(1 - el.e2 * s * s);
    double next = std::atan2(c.z + el.e2 * nu * s, p);
    // 1e-13 radians is less than a micrometre on the ground. A NaN never passes this test, so it
    // runs out of steps and gives nothing.
    bool done = std::fabs(next - phi) < 1e-13;
    phi = next;
    if (done) {
      if (!std::isfinite(phi) || !std::isfinite(lambda)) return std::nullopt;
      return std::pair{phi, lambda};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Crs> parse_crs(std::string_view text) {
  using K = Crs::Kind;
  if (text == CRS84_URN || text == CRS84_URN_VERSIONED || text == CRS84_IRI) return Crs{};
  // The first prefix that matches decides: an unsupported code after it returns nothing without
  // trying the others.
  for (std::string_view prefix : {CRS_EPSG_PREFIX, std::string_view("urn:ogc:def:crs:EPSG::"),
                                  std::string_view("EPSG:")}) {
    if (!text.starts_with(prefix)) continue;
    std::string_view code = text.substr(prefix.size());
    // These three codes must match exactly, while UTM codes go through read_code: "EPSG:+27700" is
    // refused, "EPSG:+32630" is accepted.
    if (code == "4326") return Crs{K::Epsg4326, 0};
    if (code == "27700") return Crs{K::Epsg27700, 0};
    if (code == "3857") return Crs{K::Epsg3857, 0};
    auto value = read_code(code);
    if (value && utm_code(*value)) return Crs::utm(*value);
    return std::nullopt;
  }
  return std::nullopt;
}

// Writes one spelling per system, so "EPSG:32630" and its URN form both come out as the same IRI
// once parsed.
std::string crs_iri(const Crs& crs) {
  switch (crs.kind) {
    case Crs::Kind::Crs84: return std::string(CRS84_IRI);
    case Crs::Kind::Epsg4326: return std::string(CRS_EPSG_PREFIX) + "4326";
    case Crs::Kind::Epsg27700: return std::string(CRS_EPSG_PREFIX) + "27700";
    case Crs::Kind::Epsg3857: return std::string(CRS_EPSG_PREFIX) + "3857";
    case Crs::Kind::Utm: return std::string(CRS_EPSG_PREFIX) + std::to_string(crs.code);
  }
  return {};
}

// Takes longitude, then latitude, in degrees and returns the pair in the target's own axis order,
// which for EPSG:4326 is latitude first.
std::optional<std::pair<double, double>> from_wgs84(const Crs& crs, double lon, double lat) {
  if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lon) > 180 || std::fabs(lat) > 90)
    return std::nullopt;
  switch (crs.kind) {
    case Crs::Kind::Crs84: return std::pair{lon, lat};
    case Crs::Kind::Epsg4326: return std::pair{lat, lon};
    case Crs::Kind::Epsg3857: {
      // The projection has no finite value at the poles, yet the tangent of the rounded angle is
      // finite, so a finiteness test would not catch them.
      if (std::fabs(lat) >= 90) return std::nullopt;
      // asinh(tan φ) equals ln(tan(φ/2 + π/4)) and gives exactly 0 at the equator.
      return std::pair{MERCATOR_R * lon * DEG, MERCATOR_R * std::asinh(std::tan(lat * DEG))};
    }
    case Crs::Kind::Utm: return utm_forward(utm_zone(crs.code), lat * DEG, lon * DEG);
    case Crs::Kind::Epsg27700: {
      // The datum changes before the projection: Cartesian on WGS84, shift, rotate and scale, back
      // to angles on the Airy ellipsoid, then the grid. The small height that the shift produces
      // is dropped.
      Xyz c = geocentric(WGS84, lat * DEG, lon * DEG);
      Xyz shifted{TX + S * (c.x + RZ * c.y - RY * c.z), TY + S * (-RZ * c.x + c.y + RX * c.z),
                  TZ + S * (RY * c.x - RX * c.y + c.z)};
      auto airy = geodetic(AIRY, shifted);
      if (!airy) return std::nullopt;
      return transverse_mercator(BRITISH_NATIONAL_GRID, airy->first, airy->second);
    }
  }
  return std::nullopt;
}

// The reverse of from_wgs84: x and y come in the source's axis order and the result is longitude,
// then latitude, in degrees.
std::optional<std::pair<double, double>> to_wgs84(const Crs& crs, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  switch (crs.kind) {
    case Crs::Kind::Crs84:
      if (std::fabs(x) > 180 || std::fabs(y) > 90) return std::nullopt;
      return std::pair{x, y};
    case Crs::Kind::Epsg4326:
      // Here x is the latitude, so the limits are swapped: (51.5, -0.1) becomes (-0.1, 51.5).
      if (std::fabs(y) > 180 || std::fabs(x) > 90) return std::nullopt;
      return std::pair{y, x};
    case Crs::Kind::Epsg3857: {
      double lon = x / MERCATOR_R * RAD, lat = std::atan(std::sinh(y / MERCATOR_R)) * RAD;
      if (!std::isfinite(lon) || !std::isfinite(lat)) return std::nullopt;
      return std::pair{lon, lat};
    }
    case Crs::Kind::Utm: {
      auto r = utm_inverse(utm_zone(crs.code), x, y);
      if (!r) return std::nullopt;
      // The inverse projection returns latitude first, in radians.
      double lat = r->first * RAD, lon = r->second * RAD;
      if (std::fabs(lat) > 90 || std::fabs(lon) > 180) return std::nullopt;
      return std::pair{lon, lat};
    }
    case Crs::Kind::Epsg27700: {
      auto osgb = inverse_transverse_mercator(BRITISH_NATIONAL_GRID, x, y);
      if (!osgb) return std::nullopt;
      Xyz c = geocentric(AIRY, osgb->first, osgb->second);
      // The forward steps are undone in reverse: translation first, then the scale and the
      // rotation with its signs flipped. Flipping signs inverts the small rotation up to the
      // square of its angles, about a tenth of a millimetre at the Earth's radius.
      double x1 = c.x - TX, y1 = c.y - TY, z1 = c.z - TZ;
      Xyz back{S_INVERSE * (x1 - RZ * y1 + RY * z1), S_INVERSE * (RZ * x1 + y1 - RX * z1),
               S_INVERSE * (-RY * x1 + RX * y1 + z1)};
      auto wgs = geodetic(WGS84, back);
      if (!wgs) return std::nullopt;
      return std::pair{wgs->second * RAD, wgs->first * RAD};
    }
  }
  return std::nullopt;
}

namespace {

LineString map_line(const LineString& l, const std::function<Coord(Coord)>& step) {
  LineString out;
  out.coords.reserve(l.coords.size());
  for (const auto& c : l.coords) out.coords.push_back(step(c));
  return out;
}

// The holes are mapped before the exterior, which matters to a step that keeps state between
// calls.
Polygon map_polygon(const Polygon& p, const std::function<Coord(Coord)>& step) {
  std::vector<LineString> holes;
  holes.reserve(p.interiors.size());
  for (const auto& r : p.interiors) holes.push_back(map_line(r, step));
  return make_polygon(map_line(p.exterior, step), std::move(holes));
}

std::optional<Geometry> map_at(const Geometry& g, const std::function<Coord(Coord)>& step,
                               std::size_t depth) {
  // Depth counts from 1 at the outermost geometry and grows by one per nested collection, which
  // bounds the recursion.
  if (depth > MAX_GEOMETRY_NESTING) return std::nullopt;
  return std::visit(
      util::Overloaded{
          [&](const Point& p) -> std::optional<Geometry> { return Geometry{Point{step(p.coord)}}; },
          [&](const Line& l) -> std::optional<Geometry> {
            Coord start = step(l.start);
            return Geometry{Line{start, step(l.end)}};
          },
          [&](const LineString& l) -> std::optional<Geometry> { return Geometry{map_line(l, step)}; },
          [&](const Polygon& p) -> std::optional<Geometry> { return Geometry{map_polygon(p, step)}; },
          [&](const MultiPoint& m) -> std::optional<Geometry> {
            // The points are wrapped in a line so that map_line can do the work, then unwrapped.
            return Geometry{MultiPoint{map_line(LineString{m.points}, step).coords}};
          },
          [&](const MultiLineString& m) -> std::optional<Geometry> {
            MultiLineString out;
            for (const auto& l : m.members) out.members.push_back(map_line(l, step));
            return Geometry{std::move(out)};
          },
          [&](const MultiPolygon& m) -> std::optional<Geometry> {
            MultiPolygon out;
            for (const auto& p : m.members) out.members.push_back(map_polygon(p, step));
            return Geometry{std::move(out)};
          },
          [&](const GeometryCollection& c) -> std::optional<Geometry> {
            GeometryCollection out;
            for (const auto& member : c.members) {
              // A member nested too deeply voids the whole collection rather than being left out.
              auto mapped = map_at(member, step, depth + 1);
              if (!mapped) return std::nullopt;
              out.members.push_back(std::move(*mapped));
            }
            return Geometry{std::move(out)};
          },
          [&](const Rect& r) -> std::optional<Geometry> {
            // Mapped corners need not form an axis-aligned rectangle any more, so the result is a
            // polygon.
            return Geometry{map_polygon(rect_polygon(r), step)};
          },
          [&](const Triangle& t) -> std::optional<Geometry> {
            return Geometry{map_polygon(triangle_polygon(t), step)};
          },
      },
      g.value);
}

}  // namespace

// `step` has no way to report failure in its result; nothing is returned here only when the
// nesting is too deep. A caller whose step can fail must record that itself, as
// transform_coordinates does.
std::optional<Geometry> map_geometry_coords(const Geometry& geometry,
                                            const std::function<Coord(Coord)>& step) {
  return map_at(geometry, step, 1);
}

std::optional<Geometry> transform_coordinates(const Geometry& geometry, const Crs& from,
                                              const Crs& to) {
  // Once set it stays set: later coordinates pass through untouched, and the half-converted
  // geometry is discarded at the end.
  bool failed = false;
  auto step = [&](Coord c) -> Coord {
    // Once the request's cancel flag says stop, the rest is skipped and the result is nothing.
    if (failed || (failed = util::current_cancelled())) return c;
    // Equal systems need no arithmetic, so coordinates come back bit for bit, but they are still
    // checked: by range for CRS84, for finiteness otherwise.
    if (from == to) {
      bool ok = from.kind == Crs::Kind::Crs84
                    ? std::fabs(c.x) <= 180 && std::fabs(c.y) <= 90
                    : std::isfinite(c.x) && std::isfinite(c.y);
      failed = !ok;
      return c;
    }
    auto wgs = to_wgs84(from, c.x, c.y);
    // from_wgs84 checks the intermediate longitude and latitude again, so a point that the source
    // system can express may still fail here.
    auto out = wgs ? from_wgs84(to, wgs->first, wgs->second) : std::nullopt;
    if (!out) {
      failed = true;
      return c;
    }
    return Coord{out->first, out->second};
  };
  auto mapped = map_geometry_coords(geometry, step);
  if (failed || !mapped) return std::nullopt;
  return mapped;
}

}  // namespace quarn::geo
