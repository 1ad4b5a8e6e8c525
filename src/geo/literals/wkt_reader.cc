/*
 * Reads well-known text by recursive descent straight over the characters, with no separate token
 * list. The geometry method takes the keyword, an optional dimension marker and an optional EMPTY,
 * then hands over to the body reader of that kind; the body readers share the coordinate and list
 * methods and, for collections, come back to geometry one level deeper. All of them advance one
 * shared position, so the order of calls is the grammar. An empty optional means failure and ends
 * the whole read, so the position does not matter after it.
 */
#include "geo/literals/wkt_reader.h"

#include <limits>
#include <string>
#include <utility>

#include "util/cancel_flag.h"
#include "xsd/float_format.h"

namespace quarn::geo {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

enum class Kind { Point, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon, Collection };

// Meant for one text and one call of read_all, since the position is not reset. It holds only a
// view, so the text must outlive the object.
class WktReader {
 public:
  explicit WktReader(std::string_view text) : text_(text) {}

  std::optional<Geometry> read_all() {
    // The outer geometry is level 1, the same count that the GeoJSON reader and writer use.
    auto g = geometry(1);
    skip_blanks();
    if (!g || pos_ != text_.size()) return std::nullopt;
    return g;
  }

 private:
  std::string_view text_;
  // Everything before this index is consumed. Only accept_empty and skip_marker ever move it back,
  // each to the place where it began.
  std::size_t pos_ = 0;

  void skip_blanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  // Leading blanks are consumed even when c does not follow; that loses nothing, because the other
  // token methods skip blanks as well.
  bool accept(char c) {
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // An upper-cased ASCII word; empty when no letter follows.
  std::string word() {
    skip_blanks();
    std::string w;
    while (pos_ < text_.size() && is_letter(text_[pos_])) w.push_back(upper(text_[pos_++]));
    return w;
  }
  // True (and consumed) when the next word is EMPTY.
  bool accept_empty() {
    std::size_t save = pos_;
    if (word() == "EMPTY") return true;
    // The word just read was something else, so it is given back for the next method to read.
    pos_ = save;
    return false;
  }

  // The comparison is exact and relies on word having put the letters in upper case.
  static std::optional<Kind> keyword_kind(std::string_view w) {
    if (w == "POINT") return Kind::Point;
    if (w == "LINESTRING") return Kind::LineString;
    if (w == "POLYGON") return Kind::Polygon;
    if (w == "MULTIPOINT") return Kind::MultiPoint;
    if (w == "MULTILINESTRING") return Kind::MultiLineString;
    if (w == "MULTIPOLYGON") return Kind::MultiPolygon;
    if (w == "GEOMETRYCOLLECTION") return Kind::Collection;
    return std::nullopt;
  }

  // The keyword with an optional joined dimension marker (POINTZ, POINTZM, POINTM).
  std::optional<Kind> keyword() {
    std::string w = word();
    if (auto k = keyword_kind(w)) return k;
    // No keyword itself ends in Z or M, so cutting off a marker is unambiguous: POINTZM loses ZM
    // and leaves POINT.
    for (std::string_view marker : {"ZM", "Z", "M"}) {
      if (w.size() > marker.size() && w.ends_with(marker))
        if (auto k = keyword_kind(std::string_view(w).substr(0, w.size() - marker.size())))
          return k;
    }
    return std::nullopt;
  }

  // Skips a separate dimension marker; false when a word other than a marker or EMPTY follows.
  bool skip_marker() {
    std::size_t save = pos_;
    std::string w = word();
    if (w == "Z" || w == "M" || w == "ZM") return true;
    // EMPTY has to stay unread for accept_empty, which geometry calls next. An empty word means
    // that no letter follows, as with the "(" of a body.
    pos_ = save;
    return w.empty() || w == "EMPTY";
  }

  // Takes one number, either a special word or a run of digits, and leaves the position right
  // behind it.
  std::optional<double> number() {
    skip_blanks();
    std::size_t start = pos_;
    bool negative = false;
    // Only the branch for words uses negative; the digits keep their sign because start lies
    // before it.
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
      negative = text_[pos_++] == '-';
    if (pos_ < text_.size() && is_letter(text_[pos_])) {
      // The letters are taken as a whole word, so "infx" is refused and not read as an infinity
      // with a rest.
      std::string w = word();
      if (w == "INF" || w == "INFINITY")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
      if (w == "NAN") return std::numeric_limits<double>::quiet_NaN();
      return std::nullopt;
    }
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // A sign inside the number counts only right after e or E: 1e-5 is one token, while 1-2
      // stops at the minus and is refused below.
      bool exponent_sign = (c == '+' || c == '-') && pos_ > start &&
                           (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E');
      if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || exponent_sign)
        ++pos_;
      else
        break;
    }
    std::string_view token = text_.substr(start, pos_ - start);
    // A number ends at a blank, "," or ")": "1-2" is no pair of numbers.
    if (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\n' &&
        text_[pos_] != '\r' && text_[pos_] != ',' && text_[pos_] != ')')
      return std::nullopt;
    // The xsd:double grammar is the coordinate grammar once its special words are excluded.
    if (token.empty() || token.find_first_of("0123456789") == std::string_view::npos)
      return std::nullopt;
    auto value = xsd::parse_double(token);
    if (!value) return std::nullopt;
    return *value;
  }

  // Two to four numbers; only x and y are kept. Nothing either once the request's cancel flag
  // says stop: a text of millions of coordinates takes a good part of a second.
  std::optional<Coord> coord() {
    if (util::current_cancelled()) return std::nullopt;
    auto x = number();
    if (!x) return std::nullopt;
    auto y = number();
    if (!y) return std::nullopt;
    // The extra numbers are optional with or without a marker, but they must read as numbers. In
    // "1 2 3 4 5" the loop ends before the 5, and the caller then fails because it finds neither a
    // comma nor a parenthesis.
    for (int extra = 0; extra < 2; ++extra) {
      skip_blanks();
      if (pos_ >= text_.size() || text_[pos_] == ',' || text_[pos_] == ')') break;
      if (!number()) return std::nullopt;
    }
    return Coord{*x, *y};
  }

  // "(" coordinates ")"
  std::optional<LineString> coord_list() {
    if (!accept('(')) return std::nullopt;
    LineString line;
    // The body runs before the first comma test, so at least one coordinate is needed and "()"
    // gives nothing.
    do {
      auto c = coord();
      if (!c) return std::nullopt;
      line.coords.push_back(*c);
    } while (accept(','));
    if (!accept(')')) return std::nullopt;
    return line;
  }

  // A member that may be EMPTY: an empty line, or the coordinate list.
  std::optional<LineString> line_or_empty() {
    if (accept_empty()) return LineString{};
    return coord_list();
  }

  // "(" rings ")" or EMPTY; every ring closed, as a linear ring is.
  std::optional<Polygon> polygon_body() {
    if (accept_empty()) return Polygon{};
    if (!accept('(')) return std::nullopt;
    std::vector<LineString> rings;
    do {
      auto ring = line_or_empty();
      if (!ring || !is_closed_ring(*ring)) return std::nullopt;
      rings.push_back(std::move(*ring));
    } while (accept(','));
    if (!accept(')')) return std::nullopt;
    // There is a first ring to take because the loop above has stored at least one. It becomes the
    // exterior, and the rings left after erase are the interiors.
    LineString exterior = std::move(rings.front());
    rings.erase(rings.begin());
    return Polygon{std::move(exterior), std::move(rings)};
  }

  std::optional<MultiPoint> multipoint_body() {
    if (!accept('(')) return std::nullopt;
    MultiPoint mp;
    do {
      skip_blanks();
      // Each member picks its form separately, so "(1 2, (3 4))" reads as two points.
      if (accept('(')) {
        auto c = coord();
        if (!c || !accept(')')) return std::nullopt;
        mp.points.push_back(*c);
      } else {
        auto c = coord();  // an EMPTY member fails here, as it must
        if (!c) return std::nullopt;
        mp.points.push_back(*c);
      }
    } while (accept(','));
    if (!accept(')')) return std::nullopt;
    return mp;
  }

  // Handles the parentheses and commas around a list, so read must consume exactly one member. As
  // with coordinates, an empty pair of parentheses gives nothing.
  template <class Member, class Read>
  std::optional<std::vector<Member>> members(Read read) {
    if (!accept('(')) return std::nullopt;
    std::vector<Member> out;
    do {
      auto m = read();
      if (!m) return std::nullopt;
      out.push_back(std::move(*m));
    } while (accept(','));
    if (!accept(')')) return std::nullopt;
    return out;
  }

  // Keyword, marker and EMPTY have to be taken in this order; what is then left is the body. The
  // depth is the level of the geometry being read.
  std::optional<Geometry> geometry(std::size_t depth) {
    auto kind = keyword();
    if (!kind || !skip_marker()) return std::nullopt;
    bool empty = accept_empty();
    switch (*kind) {
      case Kind::Point: {
        // A Point is built from one Coord, so the empty case becomes a MultiPoint without points.
        if (empty) return Geometry{MultiPoint{}};
        if (!accept('(')) return std::nullopt;
        auto c = coord();
        if (!c || !accept(')')) return std::nullopt;
        return Geometry{Point{*c}};
      }
      case Kind::LineString: {
        if (empty) return Geometry{LineString{}};
        auto line = coord_list();
        if (!line) return std::nullopt;
        return Geometry{std::move(*line)};
      }
      case Kind::Polygon: {
        if (empty) return Geometry{Polygon{}};
        // The EMPTY that polygon_body also accepts serves the members of a MULTIPOLYGON; here it
        // has already been ruled out.
        auto p = polygon_body();
        if (!p) return std::nullopt;
        return Geometry{std::move(*p)};
      }
      case Kind::MultiPoint: {
        if (empty) return Geometry{MultiPoint{}};
        auto mp = multipoint_body();
        if (!mp) return std::nullopt;
        return Geometry{std::move(*mp)};
      }
      case Kind::MultiLineString: {
        if (empty) return Geometry{MultiLineString{}};
        auto m = members<LineString>([&] { return line_or_empty(); });
        if (!m) return std::nullopt;
        return Geometry{MultiLineString{std::move(*m)}};
      }
      case Kind::MultiPolygon: {
        if (empty) return Geometry{MultiPolygon{}};
        auto m = members<Polygon>([&] { return polygon_body(); });
        if (!m) return std::nullopt;
        return Geometry{MultiPolygon{std::move(*m)}};
      }
      case Kind::Collection: {
        if (empty) return Geometry{GeometryCollection{}};
        // Tested after EMPTY, so an empty collection still reads at the deepest level, as it does
        // in GeoJSON. This test is also what bounds the recursion.
        if (depth >= MAX_GEOMETRY_NESTING) return std::nullopt;
        auto m = members<Geometry>([&] { return geometry(depth + 1); });
        if (!m) return std::nullopt;
        return Geometry{GeometryCollection{std::move(*m)}};
      }
    }
    // Each Kind returns inside the switch; a new one added without a case would end here and give
    // nothing.
    return std::nullopt;
  }
};

}  // namespace

std::optional<Geometry> read_wkt(std::string_view text) { return WktReader(text).read_all(); }

}  // namespace quarn::geo
