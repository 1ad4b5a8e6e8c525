/*
 * Gives a query its view of the store: terms become ids and back, and scans yield just the quads
 * the Read decision allows. The store-typed methods do the work, and the sparql::Dataset methods
 * below them convert ids, selectors and errors for the evaluator. A scan first passes the graph
 * gate, then a PolicyFilter; the batch probes and the listing of named graphs ask the decider
 * directly. Terms the dictionary lacks get ephemeral ids kept in this view, so such ids have
 * meaning only here. The scan counter, the hidden counter and the term caches are shared by all
 * calls on the view.
 */
#include "engine/view/query_view.h"

#include <algorithm>

#include "store/quad_codec.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::engine {

namespace {

// The evaluator receives the text alone, so the kind of a ViewError is lost from here on.
sparql::DatasetError dataset_error(const ViewError& e) { return sparql::DatasetError{e.to_string()}; }

// The default graph is reached by leaving the switch, so every path returns a selector.
store::GraphSelector store_selector(const sparql::GraphSelector& g) {
  switch (g.kind) {
    case sparql::GraphSelector::Kind::Named:
      return store::GraphSelector::named(core::TermId(g.graph));
    case sparql::GraphSelector::Kind::AnyNamed:
      return store::GraphSelector::all_named();
    case sparql::GraphSelector::Kind::DefaultGraph:
      break;
  }
  return store::GraphSelector::default_graph();
}

// The evaluator's view of a policy-filtered scan.
class DatasetScan final : public sparql::QuadIterator {
 public:
  explicit DatasetScan(PolicyFilter filter) : filter_(std::move(filter)) {}

  std::optional<sparql::QuadItem> next() override {
    std::optional<ViewItem> item = filter_.next();
    if (!item) return std::nullopt;
    if (!*item) return std::unexpected(dataset_error(item->error()));
    const store::EncodedQuad& q = **item;
    // The graph name starts empty and stays so for a quad that carries none.
    sparql::EncodedQuad out{q.subject.raw(), q.predicate.raw(), q.object.raw(), std::nullopt};
    if (q.graph_name) out.graph_name = q.graph_name->raw();
    return out;
  }

 private:
  PolicyFilter filter_;
};

}  // namespace

std::expected<core::TermId, ViewError> QueryView::encode_term(const rdf::Term& term) {
  // A term the store holds keeps its id: asking the dictionary again (a read on the
  // persistent store) for the constants of a pattern built once per row is spared.
  const rdf::TermView view = rdf::TermView::of(term);
  // The place found in the table is the index into encoded_ids_, so the two must grow and be
  // emptied together.
  if (auto place = encoded_terms_->find(view)) return encoded_ids_[*place];
  auto known = storage_.lookup(term);
  if (!known) return std::unexpected(ViewError::storage(std::move(known.error())));
  if (*known) {
    if (encoded_ids_.size() >= ENCODE_CACHE_LIMIT) {
      encoded_terms_.emplace();
      encoded_ids_.clear();
    }
    // The view's tables outlive a request's std::bad_alloc (their destructors run as it
    // unwinds): the list of ids has room before the table takes the term (a failed place
    // leaves the table as it was), so that a failure leaves both whole.
    if (encoded_ids_.size() == encoded_ids_.capacity()) encoded_ids_.reserve(2 * encoded_ids_.size() + 16);
    encoded_terms_->place(view);
    encoded_ids_.push_back(**known);
    return **known;
  }
  // An unknown term is not entered in the table above, so the next call asks the dictionary again
  // and finds the term if it has been stored since. Until then it gets an id of the Ephemeral
  // kind, which decode() resolves from ephemeral_ and estimate_count takes as matching nothing.
  return core::TermId::make(core::TermKind::Ephemeral, ephemeral_.place(term));
}

store::StorageResult<std::optional<rdf::Term>> QueryView::decode_term(core::TermId id) {
  return decode(id, /*keep=*/true);
}

store::StorageResult<std::optional<rdf::Term>> QueryView::decode(core::TermId id, bool keep) {
  switch (id.kind()) {
    case core::TermKind::Iri:
    case core::TermKind::Literal:
    case core::TermKind::BlankNode: {
      // The cache maps an id to a place in decoded_. A hit is served whatever keep says; keep
      // decides only whether a miss is stored.
      if (auto it = decode_cache_.find(id); it != decode_cache_.end()) return decoded_->term(it->second);
      QUARN_TRY(std::optional<rdf::Term> term, storage_.decode(id));
      if (term && keep) {
        // A full cache is emptied whole, map and terms together, since the places in the map mean
        // nothing in a fresh table.
        if (decode_cache_.size() >= DECODE_CACHE_LIMIT) {
          decode_cache_.clear();
          decoded_.emplace();
        }
        decode_cache_.emplace(id, decoded_->place(*term));
      }
      return term;
    }
    case core::TermKind::Ephemeral:
      // The payload is the term's place in this view's table: with three terms held, payloads 0 to
      // 2 decode and 3 yields nothing.
      if (id.payload() < ephemeral_.size()) return ephemeral_.term(static_cast<std::uint32_t>(id.payload()));
      return std::nullopt;
    default:
      return storage_.decode(id);
  }
}

// Each filter gets the view's own decider and hidden counter by reference, so hidden quads add up
// over all scans and a filter must not outlive the view.
PolicyFilter QueryView::filter(store::QuadIter scan) {
  ++scans_;
  return PolicyFilter(std::move(scan), decider_, hidden_);
}

// Returns the finished answer for a closed graph, or nothing when the caller should scan. Only a
// named selector can be closed here; a scan over all named graphs relies on the decision made for
// each quad. An answer from here does not count as a scan.
std::optional<PolicyFilter> QueryView::gated(const store::GraphSelector& graph) {
  if (graph.kind != store::GraphSelector::Kind::Named || !access_.graph_gate(graph.graph)) {
    return std::nullopt;
  }
  if (access_.fail_closed) return PolicyFilter(ViewError::access_denied(), decider_, hidden_);
  return PolicyFilter(store::empty_quad_iter(), decider_, hidden_);
}

PolicyFilter QueryView::quads_for_pattern(std::optional<core::TermId> subject,
                                          std::optional<core::TermId> predicate,
                                          std::optional<core::TermId> object,
                                          store::GraphSelector graph) {
  // The gate comes before the storage call, so a closed graph is not read at all.
  if (auto closed = gated(graph)) return std::move(*closed);
  return filter(storage_.quads_for_pattern(subject, predicate, object, graph));
}

PolicyFilter QueryView::object_range_scan(std::optional<core::TermId> subject,
                                          std::optional<core::TermId> predicate,
                                          core::TermId lowest, core::TermId highest,
                                          store::GraphSelector graph) {
  if (auto closed = gated(graph)) return std::move(*closed);
  return filter(storage_.quads_in_object_range(subject, predicate, lowest, highest, graph));
}

// Lists the graphs with at least one allowed quad. A graph with no quads, or with hidden ones
// alone, is left out without an error.
std::expected<std::vector<core::TermId>, ViewError> QueryView::visible_named_graphs() {
  auto graphs = storage_.named_graphs();
  if (!graphs) return std::unexpected(ViewError::storage(std::move(graphs.error())));
  std::vector<core::TermId> out;
  for (core::TermId g : *graphs) {
    // Under fail-closed a graph is scanned even when the gate closes it: leaving out a graph
    // that holds refused quads would be a silent omission, which is what fail-closed forbids.
    if (!access_.fail_closed && access_.graph_gate(g)) continue;
    store::QuadIter scan = storage_.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                                      store::GraphSelector::named(g));
    ++scans_;
    // A refusal is remembered rather than returned at once, because a later allowed quad outweighs
    // it. Decisions Hide, Refuse, Allow list the graph; Hide, Refuse fail the whole call; Hide,
    // Hide leave the graph out. The decider is asked directly, so quads hidden here do not add to
    // hidden_.
    bool refused = false;
    bool allowed = false;
    while (std::optional<store::QuadItem> item = scan->next()) {
      if (!*item) return std::unexpected(ViewError::storage(std::move(item->error())));
      auto decision = decider_.decide(**item);
      if (!decision) return std::unexpected(ViewError::storage(std::move(decision.error())));
      if (*decision == Decision::Allow) {
        allowed = true;
        break;
      }
      refused |= *decision == Decision::Refuse;
    }
    if (allowed) {
      out.push_back(g);
    } else if (refused) {
      return std::unexpected(ViewError::access_denied());
    }
  }
  return out;
}

// The first quad that is not hidden settles the answer: an allowed one gives true, a refused one
// gives the error. A graph whose quads are all hidden looks absent.
std::expected<bool, ViewError> QueryView::has_graph(core::TermId graph) {
  PolicyFilter scan = quads_for_pattern(std::nullopt, std::nullopt, std::nullopt,
                                        store::GraphSelector::named(graph));
  std::optional<ViewItem> first = scan.next();
  if (!first) return false;
  if (!*first) return std::unexpected(std::move(first->error()));
  return true;
}

std::expected<std::vector<store::EncodedQuad>, ViewError> QueryView::graph_quads(
    const GraphTarget& target) {
  // This wide selector stays in force when the target matches none of the cases below.
  store::GraphSelector selector = store::GraphSelector::any();
  if (std::holds_alternative<DefaultGraph>(target)) {
    selector = store::GraphSelector::default_graph();
  } else if (std::holds_alternative<NamedGraphs>(target)) {
    selector = store::GraphSelector::all_named();
  } else if (auto* name = std::get_if<rdf::Term>(&target)) {
    // Uses lookup rather than encode_term, so an unknown name takes no ephemeral id; it can have
    // no quads, and the answer is an empty list.
    auto id = storage_.lookup(*name);
    if (!id) return std::unexpected(ViewError::storage(std::move(id.error())));
    if (!*id) return std::vector<store::EncodedQuad>{};
    selector = store::GraphSelector::named(**id);
    // Applies the rule of gated() by hand, because this method returns a list and not a filter.
    if (access_.graph_gate(**id)) {
      if (access_.fail_closed) return std::unexpected(ViewError::access_denied());
      return std::vector<store::EncodedQuad>{};
    }
  }
  std::vector<store::EncodedQuad> out;
  PolicyFilter scan = filter(
      storage_.quads_for_pattern(std::nullopt, std::nullopt, std::nullopt, selector));
  util::CancelCheck cancel(cancel_);
  while (std::optional<ViewItem> item = scan.next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    // When step() returns true the loop ends without an error, and the quads collected so far are
    // returned as the value.
    if (cancel.step()) break;
    out.push_back(**item);
  }
  return out;
}

// ---- sparql::Dataset

std::expected<sparql::Id, sparql::DatasetError> QueryView::internalize(const rdf::Term& term) {
  // A term the store lacks is no failure here, as encode_term gives it an ephemeral id; errors
  // come from the dictionary lookup.
  auto id = encode_term(term);
  if (!id) return std::unexpected(dataset_error(id.error()));
  return id->raw();
}

std::expected<rdf::Term, sparql::DatasetError> QueryView::externalize(sparql::Id raw) {
  core::TermId id(raw);
  // The evaluator keeps the terms it reads in its own cache: a second copy here would only
  // cost an allocation per term.
  auto term = decode(id, /*keep=*/false);
  if (!term) return std::unexpected(dataset_error(ViewError::storage(std::move(term.error()))));
  // The evaluator expects a term for every id, so an id that decodes to nothing becomes an error
  // here.
  if (!*term) return std::unexpected(dataset_error(ViewError::unknown_term(id)));
  return std::move(**term);
}

// Decodes a list of ids in order, gathering the dictionary terms missing from the cache into one
// storage read. For ids A (cached), B (not cached), C (ephemeral) and D (not cached), A and C are
// filled in the first loop, unread becomes B, D and places becomes 1, 3. An id that occurs twice
// is entered twice, each with its own place. The terms read this way are not added to the cache.
std::expected<std::vector<rdf::Term>, sparql::DatasetError> QueryView::externalize_all(
    std::span<const sparql::Id> ids) {
  std::vector<rdf::Term> terms(ids.size());
  std::vector<core::TermId> unread;  // dictionary terms the decode cache does not hold
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    core::TermId id(ids[i]);
    const auto kind = id.kind();
    const bool dictionary = kind == core::TermKind::Iri || kind == core::TermKind::Literal ||
                            kind == core::TermKind::BlankNode;
    if (dictionary && !decode_cache_.contains(id)) {
      unread.push_back(id);
      places.push_back(i);
      continue;
    }
    QUARN_TRY(terms[i], externalize(ids[i]));
  }
  if (unread.empty()) return terms;
  auto read = storage_.decode_all(unread);
  if (!read) return std::unexpected(dataset_error(ViewError::storage(std::move(read.error()))));
  for (std::size_t k = 0; k < unread.size(); ++k) {
    if (!(*read)[k]) return std::unexpected(dataset_error(ViewError::unknown_term(unread[k])));
    // Result k belongs to unread[k], and places[k] puts it back at the position its id had in the
    // input.
    terms[places[k]] = std::move(*(*read)[k]);
  }
  return terms;
}

std::unique_ptr<sparql::QuadIterator> QueryView::quads_for_pattern(
    std::optional<sparql::Id> subject, std::optional<sparql::Id> predicate,
    std::optional<sparql::Id> object, sparql::GraphSelector graph) {
  auto id = [](std::optional<sparql::Id> raw) -> std::optional<core::TermId> {
    if (!raw) return std::nullopt;
    return core::TermId(*raw);
  };
  // The scan has no error channel at this point, so a denied graph shows up as an error item on
  // the first next().
  return std::make_unique<DatasetScan>(
      quads_for_pattern(id(subject), id(predicate), id(object), store_selector(graph)));
}

std::expected<void, sparql::DatasetError> QueryView::quads_for_probes(
    std::span<const sparql::Probe> probes, sparql::GraphSelector graph, sparql::ProbeSink sink) {
  const store::GraphSelector selector = store_selector(graph);
  // A closed graph answers each probe as its scan would.
  if (gated(selector)) return Dataset::quads_for_probes(probes, graph, sink);
  auto id = [](std::optional<sparql::Id> raw) -> std::optional<core::TermId> {
    if (!raw) return std::nullopt;
    return core::TermId(*raw);
  };
  std::vector<store::Probe> keyed;
  keyed.reserve(probes.size());
  // Kept in the order of probes, so the index that storage passes to the callback also names the
  // caller's probe.
  for (const sparql::Probe& p : probes) keyed.push_back({id(p.subject), id(p.predicate), id(p.object)});
  // Each probe counts as one scan, as it would if it went through filter().
  scans_ += probes.size();
  // A probe's scan ends at its first error item: a refused quad, or a failed decision.
  std::vector<bool> ended(probes.size(), false);
  auto fail = [&](std::size_t i, const ViewError& error) {
    ended[i] = true;
    sink(i, std::unexpected(dataset_error(error)));
  };
  auto read = storage_.quads_for_probes(keyed, selector, [&](std::size_t i, const store::EncodedQuad& q) {
    // Storage goes on delivering quads for a probe that has ended, and they are dropped undecided.
    // If probe 2 is refused at its first quad, its later quads reach neither the decider nor the
    // hidden counter, while probe 3 continues as usual.
    if (ended[i]) return;
    auto decision = decider_.decide(q);
    if (!decision) return fail(i, ViewError::storage(std::move(decision.error())));
    switch (*decision) {
      case Decision::Allow: {
        sparql::EncodedQuad out{q.subject.raw(), q.predicate.raw(), q.object.raw(), std::nullopt};
        if (q.graph_name) out.graph_name = q.graph_name->raw();
        sink(i, out);
        return;
      }
      case Decision::Hide:
        ++hidden_;
        return;
      case Decision::Refuse:
        return fail(i, ViewError::access_denied());
    }
  });
  // A failed read belongs to the whole batch, so it is returned and not sent to the sink. Some
  // probes may have delivered quads by then.
  if (!read) return std::unexpected(dataset_error(ViewError::storage(std::move(read.error()))));
  return {};
}

std::expected<std::vector<sparql::Id>, sparql::DatasetError> QueryView::named_graphs() {
  auto graphs = visible_named_graphs();
  if (!graphs) return std::unexpected(dataset_error(graphs.error()));
  std::vector<sparql::Id> out;
  out.reserve(graphs->size());
  for (core::TermId g : *graphs) out.push_back(g.raw());
  return out;
}

std::expected<bool, sparql::DatasetError> QueryView::contains_graph(sparql::Id graph) {
  auto present = has_graph(core::TermId(graph));
  if (!present) return std::unexpected(dataset_error(present.error()));
  return *present;
}

// Gives a rough size for a pattern from the store's counts, before any Read decision, so hidden
// quads are included.
std::optional<std::uint64_t> QueryView::estimate_count(std::optional<sparql::Id> subject,
                                                      std::optional<sparql::Id> predicate,
                                                      std::optional<sparql::Id> object) {
  auto unknown = [](std::optional<sparql::Id> raw) {
    return raw && core::TermId(*raw).kind() == core::TermKind::Ephemeral;
  };
  // An ephemeral id stands for a term the dictionary did not know when it was encoded, so no
  // stored quad is expected to match.
  if (unknown(subject) || unknown(predicate) || unknown(object)) return 0;
  std::uint64_t count = predicate ? storage_.predicate_count(core::TermId(*predicate)) : storage_.len();
  if (count == 0) return 0;
  // A bound subject caps the count, with a separate cap when the predicate is bound too; a count
  // already below the cap is kept.
  if (subject) count = std::min(count, predicate ? SUBJECT_PREDICATE_MATCHES : SUBJECT_MATCHES);
  // The floor of 1 stops integer division from turning a small count into 0, which would read as
  // no match.
  if (object) count = std::max<std::uint64_t>(count / OBJECT_SELECTIVITY, 1);
  return count;
}

}  // namespace quarn::engine
