#include "geo/geos/line_area_relate.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "geo/geos/line_cover.h"
#include "geo/geos/orientation.h"

namespace quarn::geo {

namespace {

bool less(const Coord& p, const Coord& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); }

int column(Place place) { return static_cast<int>(place); }

class AreaRelater {
 public:
  AreaRelater(const PointsAndLines& a, const AreaEdges& b) : a_(a), b_(b) {}

  std::optional<RelateMatrix> relate() {
    for (std::uint32_t i = 0; i < a_.segments.size(); ++i) {
      if (i > 0 && !(a_.segments[i - 1].to == a_.segments[i].from)) carried_ = Place::Boundary;
      if (!relate_edge(i)) return std::nullopt;
    }
    for (const Coord& p : a_.points) raise(row(p), b_.locate(p), 1);
    if (m_.empty(RelateMatrix::IB)) look_at_crossings();
    cover_boundary();
    m_.entries[RelateMatrix::EI] = 3;
    m_.entries[RelateMatrix::EE] = 3;
    return m_;
  }

 private:
  const PointsAndLines& a_;
  const AreaEdges& b_;
  RelateMatrix m_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> crossings_;  // (edge of A, edge of B)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> collinear_;  // (edge of B, edge of A)
  // Reused by each edge: the edges of B near it, those through a point of it, and the
  // vertices of B inside it.
  std::vector<std::uint32_t> near_, through_;
  std::vector<Coord> inside_;
  // Where the edge before ends when this one starts there and that lies off the boundary;
  // Boundary where it is not known.
  Place carried_ = Place::Boundary;

  // `value` (1 for dimension 0 and so on) where it is larger than the entry's.
  void raise(int row, Place place, std::uint8_t value) {
    auto& entry = m_.entries[static_cast<std::size_t>(row * 3 + column(place))];
    entry = std::max(entry, value);
  }

  int row(const Coord& p) const { return a_.on_boundary(p) ? 1 : 0; }

  // The edges of B near the edge of A that hold `p`, into through_.
  void holding(const Coord& p) {
    through_.clear();
    for (std::uint32_t k : near_) {
      const Segment& t = b_.edges()[k].segment;
      if (p == t.from || p == t.to || (in_box(p, t) && orientation(t.from, t.to, p) == 0))
        through_.push_back(k);
    }
  }

  std::optional<Place> leaving(const Coord& p, const Coord& q) {
    holding(p);
    return b_.leaving(p, q, through_);
  }

  // The pieces of edge `i` and its ends; false when the places do not add up.
  bool relate_edge(std::uint32_t i) {
    const Segment& s = a_.segments[i];
    near_.clear();
    inside_.clear();
    b_.edges_meeting(EdgeBox::of(s), near_);
    bool from_on = false, to_on = false;
    std::size_t first_crossing = crossings_.size();
    auto vertex_on = [&](const Coord& p) {
      if (!in_box(p, s)) return;
      if (p == s.from) from_on = true;
      else if (p == s.to) to_on = true;
      else inside_.push_back(p);
    };
    for (std::uint32_t k : near_) {
      const Segment& t = b_.edges()[k].segment;
      const SegmentMeeting m = meeting(s, t);
      if (m.kind == SegmentMeeting::Kind::Apart) continue;
      if (m.kind == SegmentMeeting::Kind::Crossing) {
        crossings_.emplace_back(i, k);
        continue;
      }
      if (m.collinear()) collinear_.emplace_back(k, i);
      if (m.t_from_on_s) vertex_on(t.from);
      if (m.t_to_on_s) vertex_on(t.to);
      if (m.s_from_on_t && in_box(s.from, t)) from_on = true;
      if (m.s_to_on_t && in_box(s.to, t)) to_on = true;
    }
    std::optional<Place> start = carried_;
    if (from_on) start = leaving(s.from, s.to);
    else if (carried_ == Place::Boundary) start = b_.locate(s.from);
    if (!start) return false;
    raise(row(s.from), from_on ? Place::Boundary : *start, 1);
    raise(0, *start, 2);
    // Where the edge ends: where it starts plus each change at a point that cuts it.
    int end = column(*start);
    std::sort(inside_.begin(), inside_.end(), less);
    inside_.erase(std::unique(inside_.begin(), inside_.end()), inside_.end());
    // An edge of B crossing this one where a vertex of B lies (one ring touching another
    // inside its edge) is one of the edges through that vertex, and counts there only.
    crossings_.erase(
        std::remove_if(crossings_.begin() + static_cast<std::ptrdiff_t>(first_crossing),
                       crossings_.end(),
                       [&](const std::pair<std::uint32_t, std::uint32_t>& c) {
                         const Segment& t = b_.edges()[c.second].segment;
                         return std::any_of(inside_.begin(), inside_.end(), [&](const Coord& p) {
                           return in_box(p, t) && orientation(t.from, t.to, p) == 0;
                         });
                       }),
        crossings_.end());
    for (const Coord& p : inside_) {
      auto after = leaving(p, s.to), before = leaving(p, s.from);
      if (!after || !before) return false;
      raise(0, *after, 2);
      if (!a_.on_boundary(p)) raise(0, Place::Boundary, 1);
      end += column(*after) - column(*before);
    }
    for (std::size_t c = first_crossing; c < crossings_.size(); ++c) {
      Place after = b_.side(crossings_[c].second, s.to);
      raise(0, after, 2);
      end += column(after) - column(b_.side(crossings_[c].second, s.from));
    }
    carried_ = Place::Boundary;
    if (to_on) {
      raise(row(s.to), Place::Boundary, 1);
      return true;
    }
    if (end != column(Place::Interior) && end != column(Place::Exterior)) return false;
    carried_ = static_cast<Place>(end);
    raise(row(s.to), carried_, 1);
    return true;
  }

  // A crossing inside an edge of A and one of B is a point of A's interior on B's boundary
  // unless a boundary point of A lies there: one inside A's edge and on the line of B's.
  void look_at_crossings() {
    for (const auto& [i, k] : crossings_) {
      const Segment &s = a_.segments[i], &t = b_.edges()[k].segment;
      auto there = [&](const Coord& p) {
        return !(p == s.from) && !(p == s.to) && in_box(p, s) &&
               orientation(s.from, s.to, p) == 0 && orientation(t.from, t.to, p) == 0;
      };
      bool boundary_there = std::any_of(a_.boundary.begin(), a_.boundary.end(), there);
      if (!boundary_there) {
        raise(0, Place::Boundary, 1);
        return;
      }
    }
  }

  // B's boundary lies outside A (dimension 1) unless the edges of A on each edge's line
  // cover it.
  void cover_boundary() {
    std::sort(collinear_.begin(), collinear_.end());
    std::vector<Segment> partners;
    std::size_t covered = 0;
    for (std::size_t k = 0; k < collinear_.size();) {
      std::uint32_t edge = collinear_[k].first;
      partners.clear();
      for (; k < collinear_.size() && collinear_[k].first == edge; ++k)
        partners.push_back(a_.segments[collinear_[k].second]);
      if (segment_covered(b_.edges()[edge].segment, partners)) ++covered;
    }
    if (covered < b_.edges().size()) raise(2, Place::Boundary, 2);
  }
};

}  // namespace

std::optional<RelateMatrix> relate_to_area(const PointsAndLines& a, const AreaEdges& b) {
  if (a.segments.empty()) return std::nullopt;
  return AreaRelater(a, b).relate();
}

}  // namespace quarn::geo
