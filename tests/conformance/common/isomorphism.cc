// Colour refinement over the blank nodes, then a search that fixes one ambiguous blank node at a
// time (giving it and its candidate a colour of their own) and refines again.
#include "isomorphism.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "util/hash.h"

namespace quarn::conformance {
namespace {

using Colours = std::unordered_map<std::string, std::uint64_t>;

// The sorted, duplicate-free form of one dataset. Both vectors are filled by prepare() and not
// changed afterwards, and the later size checks and same_under() rely on that order.
struct Side {
  std::vector<rdf::Quad> quads;
  std::vector<std::string> blanks;  // sorted, distinct
};

// Walks into triple terms, so a blank node at any depth is found. Labels are appended with
// repeats; prepare() removes them.
void collect_blanks(const rdf::Term& t, std::vector<std::string>& out) {
  if (t.is_blank_node()) {
    out.push_back(t.value());
  } else if (t.is_triple()) {
    collect_blanks(t.triple().subject, out);
    collect_blanks(t.triple().object, out);
  }
}

// Quads are sorted before std::unique because it drops only neighbouring duplicates. The same
// order lets same_under() compare with a plain ==.
Side prepare(std::vector<rdf::Quad> quads) {
  std::sort(quads.begin(), quads.end());
  quads.erase(std::unique(quads.begin(), quads.end()), quads.end());
  Side side{std::move(quads), {}};
  for (const rdf::Quad& q : side.quads) {
    collect_blanks(q.subject, side.blanks);
    collect_blanks(q.object, side.blanks);
    if (q.graph_name) collect_blanks(*q.graph_name, side.blanks);
  }
  std::sort(side.blanks.begin(), side.blanks.end());
  side.blanks.erase(std::unique(side.blanks.begin(), side.blanks.end()), side.blanks.end());
  return side;
}

bool has_blank(const rdf::Term& t) {
  return t.is_blank_node() ||
         (t.is_triple() && (has_blank(t.triple().subject) || has_blank(t.triple().object)));
}

// A hash of a term in which every blank node counts only by its colour.
std::uint64_t term_hash(const rdf::Term& t, const Colours& colours) {
  // The label itself never enters the hash, so two datasets that differ only in labels hash alike.
  // at() needs an entry in the colour map for each blank node of the side.
  if (t.is_blank_node()) return util::mix64(colours.at(t.value()) ^ 0x626c616e6bull);
  if (t.is_triple()) {
    std::uint64_t h = 0x747269706c65ull;
    h = util::mix64(h ^ term_hash(t.triple().subject, colours));
    h = util::mix64(h ^ term_hash(t.triple().predicate, colours));
    return util::mix64(h ^ term_hash(t.triple().object, colours));
  }
  return t.hash();
}

// Each term is mixed in before the next is added, so the position counts: swapping subject and
// object gives another hash. A quad without a graph name uses a fixed number in that place.
std::uint64_t quad_hash(const rdf::Quad& q, const Colours& colours) {
  std::uint64_t h = util::mix64(term_hash(q.subject, colours) + 1);
  h = util::mix64(h ^ term_hash(q.predicate, colours));
  h = util::mix64(h ^ term_hash(q.object, colours));
  return util::mix64(h ^ (q.graph_name ? term_hash(*q.graph_name, colours) : 7));
}

// The blank nodes of a term with the place each stands in (nested places get their own tag).
void mentions(const rdf::Term& t, std::uint64_t place,
              std::vector<std::pair<std::string, std::uint64_t>>& out) {
  if (t.is_blank_node()) {
    out.emplace_back(t.value(), place);
  } else if (t.is_triple()) {
    // Multiplying by 4 keeps nested places apart from outer ones: inside a quad's subject (1) they
    // are 5 and 6, inside its object (2) 9 and 10, inside its graph name (3) 13 and 14.
    mentions(t.triple().subject, place * 4 + 1, out);
    mentions(t.triple().object, place * 4 + 2, out);
  }
}

// Refines the colours until the number of distinct colours stops growing.
void refine(const Side& side, Colours& colours) {
  auto distinct = [&] {
    std::vector<std::uint64_t> values;
    for (auto& [_, c] : colours) values.push_back(c);
    std::sort(values.begin(), values.end());
    return std::unique(values.begin(), values.end()) - values.begin();
  };
  auto before = distinct();
  for (std::size_t round = 0; round <= side.blanks.size(); ++round) {
    Colours next;
    // The old colour seeds the new one, so nodes that were already told apart stay apart, barring
    // a hash collision.
    for (auto& [label, c] : colours) next[label] = util::mix64(c);
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const rdf::Quad& q : side.quads) {
      found.clear();
      mentions(q.subject, 1, found);
      mentions(q.object, 2, found);
      if (q.graph_name) mentions(*q.graph_name, 3, found);
      if (found.empty()) continue;
      // Hashes use the colours of the previous round, not the half-built `next`; otherwise the
      // result would depend on the order of the quads.
      std::uint64_t h = quad_hash(q, colours);
      // Addition is commutative, so a node's colour does not depend on quad order, which follows
      // the labels. A node standing twice in a quad gets one contribution for each place.
      for (const auto& [label, place] : found) next[label] += util::mix64(h ^ util::mix64(place));
    }
    colours = std::move(next);
    auto after = distinct();
    if (after == before) break;
    before = after;
  }
}

// Predicates are copied unchanged. The map must hold each blank label of the term, or at() throws.
rdf::Term rename(const rdf::Term& t, const std::unordered_map<std::string, std::string>& map) {
  if (t.is_blank_node()) return rdf::Term::blank_node(map.at(t.value()));
  if (t.is_triple())
    return rdf::Term::triple(rename(t.triple().subject, map), t.triple().predicate,
                             rename(t.triple().object, map));
  return t;
}

// The exact check behind each positive answer: colours are only hashes, so a collision may suggest
// a wrong pairing but cannot get one accepted. Renaming disturbs the order, hence the new sort
// before comparing with the sorted quads of b.
bool same_under(const Side& a, const Side& b,
                const std::unordered_map<std::string, std::string>& map) {
  std::vector<rdf::Quad> renamed;
  renamed.reserve(a.quads.size());
  for (const rdf::Quad& q : a.quads) {
    rdf::Quad r{rename(q.subject, map), q.predicate, rename(q.object, map), q.graph_name};
    if (q.graph_name) r.graph_name = rename(*q.graph_name, map);
    renamed.push_back(std::move(r));
  }
  std::sort(renamed.begin(), renamed.end());
  return renamed == b.quads;
}

// The colour maps are taken by value so that a failed branch leaves its caller's colours intact.
// `next_colour` and `budget` are references, shared by the whole search tree; once the budget is
// spent, further calls return false and the search ends with false.
bool search(const Side& a, const Side& b, Colours ca, Colours cb, std::uint64_t& next_colour,
            std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  refine(a, ca);
  refine(b, cb);
  // Colour classes must match in size.
  std::map<std::uint64_t, std::vector<std::string>> classes_a, classes_b;
  for (auto& [label, c] : ca) classes_a[c].push_back(label);
  for (auto& [label, c] : cb) classes_b[c].push_back(label);
  if (classes_a.size() != classes_b.size()) return false;
  // With equal class counts, finding each class of a in b at the same size means that the classes
  // pair up one to one.
  for (auto& [c, labels] : classes_a) {
    auto it = classes_b.find(c);
    if (it == classes_b.end() || it->second.size() != labels.size()) return false;
  }
  // Smallest ambiguous class first.
  const std::vector<std::string>* pick = nullptr;
  std::uint64_t pick_colour = 0;
  for (auto& [c, labels] : classes_a)
    if (labels.size() > 1 && (!pick || labels.size() < pick->size())) pick = &labels, pick_colour = c;
  // Each class now holds one label, so the colours dictate the whole mapping. Without blank nodes
  // the map is empty and the quads are compared as they are.
  if (!pick) {
    std::unordered_map<std::string, std::string> map;
    for (auto& [c, labels] : classes_a) map[labels[0]] = classes_b[c][0];
    return same_under(a, b, map);
  }
  // Fixing one node of a is enough: an isomorphism has to send it to some member of b's class of
  // the same colour, and the loop tries each. In the cycle "_:a p _:b", "_:b p _:a" both nodes
  // keep one colour, so up to two candidates are tried.
  std::string chosen = (*pick)[0];
  for (const std::string& candidate : classes_b[pick_colour]) {
    Colours na = ca, nb = cb;
    // The counter is raised first and multiplied by an odd constant, which maps different counts
    // to different 64-bit values, so no two guesses share a colour.
    std::uint64_t fixed = ++next_colour * 0x9E3779B97F4A7C15ull;
    na[chosen] = fixed;
    nb[candidate] = fixed;
    if (search(a, b, std::move(na), std::move(nb), next_colour, budget)) return true;
  }
  return false;
}

}  // namespace

// Takes its arguments by value because prepare() sorts them in place. Sizes are compared after
// duplicates are gone, so a repeated quad makes no difference.
bool isomorphic(std::vector<rdf::Quad> quads_a, std::vector<rdf::Quad> quads_b) {
  Side a = prepare(std::move(quads_a));
  Side b = prepare(std::move(quads_b));
  if (a.quads.size() != b.quads.size() || a.blanks.size() != b.blanks.size()) return false;
  // The quads without blank nodes must be equal as they stand.
  auto ground = [](const Side& s) {
    std::vector<rdf::Quad> g;
    for (const rdf::Quad& q : s.quads)
      if (!has_blank(q.subject) && !has_blank(q.object) && !(q.graph_name && has_blank(*q.graph_name)))
        g.push_back(q);
    return g;
  };
  // Filtering keeps the sorted order, so the two lists compare directly, and a mismatch is found
  // before any search.
  if (ground(a) != ground(b)) return false;
  Colours ca, cb;
  // All blank nodes start with the same colour; only their places in the quads can separate them.
  for (const std::string& label : a.blanks) ca[label] = 1;
  for (const std::string& label : b.blanks) cb[label] = 1;
  std::uint64_t next_colour = 1;
  std::size_t budget = 100000;
  return search(a, b, std::move(ca), std::move(cb), next_colour, budget);
}

}  // namespace quarn::conformance
