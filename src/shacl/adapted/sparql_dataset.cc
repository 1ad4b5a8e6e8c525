/*
 * Answers triple-pattern lookups over one or two sorted in-memory graphs and translates between
 * terms and numeric ids. A lookup first rules out ids the model never issued, then picks for the
 * graph in question the run that fits the bound positions, and hands it to an iterator that
 * restores subject, predicate, object order as it is pulled. Model ids and ids made here share one
 * number space, split at the term count taken at construction, so the term table must not grow
 * while a dataset is in use.
 */
#include "shacl/adapted/sparql_dataset.h"

#include <algorithm>
#include <span>
#include <string>

namespace quarn::shacl::adapted {

namespace {

// How a run of a graph's sorted orders stores its triples.
enum class Layout : std::uint8_t { Spo, Pos, Osp };

// One graph's matches: a run of one order, or triples collected and sorted here, optionally
// narrowed to one object.
struct Segment {
  std::span<const TripleIds> run;
  std::vector<TripleIds> owned;  // used instead of `run` when not empty (spo layout)
  Layout layout = Layout::Spo;
  std::optional<LocalTermId> object;
  std::optional<sparql::Id> graph;

  // When a full lookup misses or a predicate has no triples, `owned` and `run` are both empty, so
  // the fallback still yields nothing.
  std::span<const TripleIds> triples() const { return owned.empty() ? run : std::span(owned); }
};

// A stored triple keeps its order's first, second and third key in the fields s, p and o. Triple
// (7, 2, 9) lies in a Pos run as (2, 9, 7), and {t.o, t.s, t.p} gives 7, 2, 9 again.
TripleIds as_spo(const TripleIds& t, Layout layout) {
  switch (layout) {
    case Layout::Spo: return t;
    case Layout::Pos: return TripleIds{t.o, t.s, t.p};  // stored (p, o, s)
    case Layout::Osp: return TripleIds{t.p, t.o, t.s};  // stored (o, s, p)
  }
  return t;
}

// Resumes where the last call stopped: segment_ and position_ mark the next triple to read. A run
// is a view of triples held elsewhere, so these must stay alive and unchanged during the scan.
class MatchScan final : public sparql::QuadIterator {
 public:
  explicit MatchScan(std::vector<Segment> segments) : segments_(std::move(segments)) {}

  std::optional<sparql::QuadItem> next() override {
    while (segment_ < segments_.size()) {
      const Segment& seg = segments_[segment_];
      std::span<const TripleIds> triples = seg.triples();
      while (position_ < triples.size()) {
        TripleIds t = as_spo(triples[position_++], seg.layout);
        if (seg.object && t.o != *seg.object) continue;
        return sparql::EncodedQuad{t.s, t.p, t.o, seg.graph};
      }
      ++segment_;
      position_ = 0;
    }
    return std::nullopt;
  }

 private:
  std::vector<Segment> segments_;
  std::size_t segment_ = 0;
  std::size_t position_ = 0;
};

// The matches of one graph for the bound positions (model ids).
Segment match(const ModelGraph& graph, std::optional<LocalTermId> s, std::optional<LocalTermId> p,
              std::optional<LocalTermId> o) {
  Segment seg;
  if (s && p && o) {
    if (graph.contains(*s, *p, *o)) seg.owned.push_back(TripleIds{*s, *p, *o});
  } else if (s && p) {
    seg.run = graph.with_subject_predicate(*s, *p);
  } else if (s) {
    seg.run = graph.with_subject(*s);
    // With the predicate open, the scan walks the subject's whole run and drops other objects on
    // the way; an unset `o` drops nothing.
    seg.object = o;
  } else if (p && o) {
    seg.run = graph.with_predicate_object(*p, *o);
    seg.layout = Layout::Pos;
  } else if (p) {
    // The predicate's run, brought into subject order (as a pass over spo would give it).
    for (const TripleIds& t : graph.with_predicate(*p)) seg.owned.push_back(as_spo(t, Layout::Pos));
    // A Pos run goes by object before subject, so (s 7, o 3) comes ahead of (s 4, o 9) until
    // sorted. The copies are already in spo form: the layout must stay Spo, or the scan would
    // permute them again.
    std::sort(seg.owned.begin(), seg.owned.end());
  } else if (o) {
    seg.run = graph.with_object(*o);
    seg.layout = Layout::Osp;
  } else {
    seg.run = graph.spo();
  }
  return seg;
}

// Keeps the value only for model ids, so callers rule out query-local ones with is_local first.
std::optional<LocalTermId> narrow(std::optional<sparql::Id> id) {
  if (!id) return std::nullopt;
  return static_cast<LocalTermId>(*id);
}

// Takes the same branches as match, in the same order, since each test relies on the earlier ones
// having failed. With subject and object bound but no predicate it is an upper bound: a subject
// with 12 triples gives 12 even if one has that object.
std::uint64_t count(const ModelGraph& graph, std::optional<LocalTermId> s,
                    std::optional<LocalTermId> p, std::optional<LocalTermId> o) {
  if (s && p && o) return graph.contains(*s, *p, *o) ? 1 : 0;
  if (s && p) return graph.with_subject_predicate(*s, *p).size();
  if (s) return graph.with_subject(*s).size();
  if (p && o) return graph.with_predicate_object(*p, *o).size();
  if (p) return graph.with_predicate(*p).size();
  if (o) return graph.with_object(*o).size();
  return graph.size();
}

}  // namespace

EngineDataset::EngineDataset(const ModelGraph& default_graph, const TermTable& terms,
                             const ModelGraph* shapes_graph)
    : default_graph_(default_graph), terms_(terms), shapes_graph_(shapes_graph),
      term_count_(terms.size()) {
  if (shapes_graph_) {
    if (auto id = terms_.find_iri(SHAPES_GRAPH_IRI)) {
      shapes_graph_name_ = *id;
    } else {
      // The name becomes the first query-local id: with 100 model terms it is 100.
      shapes_graph_name_ = local_term_id(rdf::Term::iri(std::string(SHAPES_GRAPH_IRI)));
    }
  }
}

sparql::Id EngineDataset::internalize_term(const rdf::Term& term) {
  if (auto id = terms_.find_term(term)) return *id;
  return local_term_id(term);
}

sparql::Id EngineDataset::local_term_id(const rdf::Term& term) {
  // The id is computed before the insertion and matches the slot push_back fills: 100 model terms
  // and 2 local ones give 102, read back from local_terms_[2]. A repeated term keeps its first id.
  auto [entry, added] = local_index_.try_emplace(term, term_count_ + local_terms_.size());
  if (added) local_terms_.push_back(term);
  return entry->second;
}

// Needs an id already issued, as the index is not checked here; externalize checks it before
// calling.
rdf::Term EngineDataset::externalize_term(sparql::Id id) const {
  if (id < term_count_) return terms_.to_rdf_term(static_cast<LocalTermId>(id));
  return local_terms_[id - term_count_];
}

std::expected<rdf::Term, sparql::DatasetError> EngineDataset::externalize(sparql::Id id) {
  if (id >= term_count_ + local_terms_.size()) {
    return std::unexpected(sparql::DatasetError{"unknown term id " + std::to_string(id)});
  }
  return externalize_term(id);
}

std::unique_ptr<sparql::QuadIterator> EngineDataset::quads_for_pattern(
    std::optional<sparql::Id> s, std::optional<sparql::Id> p, std::optional<sparql::Id> o,
    sparql::GraphSelector graph) {
  std::vector<Segment> segments;
  // A query-local id occurs in no graph.
  if (!is_local(s) && !is_local(p) && !is_local(o)) {
    using Kind = sparql::GraphSelector::Kind;
    // The name is set only when a shapes graph is attached, so the pointer is tested before the
    // name is read. That name may itself be query-local, and still matches because the check above
    // covers only s, p and o.
    if (graph.kind == Kind::DefaultGraph) {
      segments.push_back(match(default_graph_, narrow(s), narrow(p), narrow(o)));
    } else if (shapes_graph_ && (graph.kind == Kind::AnyNamed || graph.graph == *shapes_graph_name_)) {
      segments.push_back(match(*shapes_graph_, narrow(s), narrow(p), narrow(o)));
      segments.back().graph = shapes_graph_name_;
    }
  }
  return std::make_unique<MatchScan>(std::move(segments));
}

std::expected<std::vector<sparql::Id>, sparql::DatasetError> EngineDataset::named_graphs() {
  if (!shapes_graph_) return std::vector<sparql::Id>{};
  return std::vector<sparql::Id>{*shapes_graph_name_};
}

std::expected<bool, sparql::DatasetError> EngineDataset::contains_graph(sparql::Id graph) {
  return shapes_graph_ && graph == *shapes_graph_name_;
}

std::optional<std::uint64_t> EngineDataset::estimate_count(std::optional<sparql::Id> s,
                                                           std::optional<sparql::Id> p,
                                                           std::optional<sparql::Id> o) {
  if (is_local(s) || is_local(p) || is_local(o)) return 0;
  std::uint64_t n = count(default_graph_, narrow(s), narrow(p), narrow(o));
  // The selector is not known here, so both graphs are added up: 40 matches in one and 5 in the
  // other give 45, even if only one is scanned.
  if (shapes_graph_) n += count(*shapes_graph_, narrow(s), narrow(p), narrow(o));
  return n;
}

}  // namespace quarn::shacl::adapted
