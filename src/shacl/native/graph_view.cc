/*
 * Quad reads take one of two private routes: scan_quads drains a scan and hands each quad on,
 * while first pulls a single item and stops. The public lookups differ in which positions they
 * bind and which position they keep, and hold no state beyond the view itself. read_list is built
 * on first, so it does not step the cancel check; what bounds it is its visited set and the member
 * limit.
 */
#include "shacl/native/graph_view.h"

#include "rdf/ntriples.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {
namespace {

enum class Part { Subject, Predicate, Object };

TermId part_of(const store::EncodedQuad& quad, Part part) {
  switch (part) {
    case Part::Subject: return quad.subject;
    case Part::Predicate: return quad.predicate;
    case Part::Object: return quad.object;
  }
  // Reached only when part holds none of the three enumerators, so that every path returns a
  // value.
  return quad.object;
}

// One scan, handing every quad to `take`.
template <class Take>
ShaclResult<void> scan_quads(const GraphView& view, std::optional<TermId> s,
                             std::optional<TermId> p, std::optional<TermId> o, Take take) {
  store::QuadIter scan = view.storage->quads_for_pattern(s, p, o, view.graph);
  while (std::optional<store::QuadItem> item = scan->next()) {
    // The item has two layers: an empty optional ends the loop above, while a present item without
    // a quad carries a storage error.
    if (!*item) return std::unexpected(ShaclError::storage(std::move(item->error())));
    // The check is stepped before the quad is handed over, so take does not see the quad at which
    // cancellation is noticed.
    if (view.cancel && view.cancel->step()) [[unlikely]] {
      return std::unexpected(ShaclError::interrupted());
    }
    take(**item);
  }
  return {};
}

// One scan, collecting one position of every quad.
ShaclResult<std::vector<TermId>> collect(const GraphView& view, std::optional<TermId> s,
                                         std::optional<TermId> p, std::optional<TermId> o,
                                         Part part) {
  std::vector<TermId> out;
  QUARN_CHECK(scan_quads(view, s, p, o,
                         [&](const store::EncodedQuad& quad) { out.push_back(part_of(quad, part)); }));
  return out;
}

// The first quad a scan yields, if any; the scan is released after it.
ShaclResult<std::optional<store::EncodedQuad>> first(const GraphView& view,
                                                      std::optional<TermId> s,
                                                      std::optional<TermId> p,
                                                      std::optional<TermId> o) {
  store::QuadIter scan = view.storage->quads_for_pattern(s, p, o, view.graph);
  std::optional<store::QuadItem> item = scan->next();
  // An empty scan is a success without a quad, which callers must tell apart from the storage
  // error below.
  if (!item) return std::nullopt;
  if (!*item) return std::unexpected(ShaclError::storage(std::move(item->error())));
  return **item;
}

}  // namespace

ShaclResult<std::vector<TermId>> GraphView::objects_of_predicate(TermId p) const {
  return collect(*this, std::nullopt, p, std::nullopt, Part::Object);
}

ShaclResult<std::vector<TermId>> GraphView::subjects_of_predicate(TermId p) const {
  return collect(*this, std::nullopt, p, std::nullopt, Part::Subject);
}

ShaclResult<std::vector<TermId>> GraphView::predicates_of(TermId s) const {
  return collect(*this, s, std::nullopt, std::nullopt, Part::Predicate);
}

ShaclResult<std::vector<TermId>> GraphView::objects_of(TermId s, TermId p) const {
  return collect(*this, s, p, std::nullopt, Part::Object);
}

ShaclResult<std::vector<TermId>> GraphView::subjects_of(TermId p, TermId o) const {
  return collect(*this, std::nullopt, p, o, Part::Subject);
}

ShaclResult<std::optional<TermId>> GraphView::first_object(TermId s, TermId p) const {
  // If s has several values for p, the one the scan yields first wins and the rest are not read.
  QUARN_TRY(auto quad, first(*this, s, p, std::nullopt));
  if (!quad) return std::nullopt;
  return quad->object;
}

ShaclResult<bool> GraphView::contains_triple(TermId s, TermId p, TermId o) const {
  // With all three positions bound, the first item already settles the answer.
  QUARN_TRY(auto quad, first(*this, s, p, o));
  return quad.has_value();
}

ShaclResult<std::vector<store::EncodedQuad>> GraphView::quads(std::optional<TermId> s,
                                                              std::optional<TermId> p,
                                                              std::optional<TermId> o) const {
  std::vector<store::EncodedQuad> quads;
  QUARN_CHECK(scan_quads(*this, s, p, o,
                         [&](const store::EncodedQuad& quad) { quads.push_back(quad); }));
  return quads;
}

// A failed decode and an id without a term both fall back to the debug form, so naming a node in a
// message cannot itself fail.
std::string GraphView::written_form(TermId id) const {
  auto term = storage->decode(id);
  if (term && *term) return rdf::to_ntriples(**term);
  return id.debug();
}

ShaclResult<std::vector<TermId>> GraphView::read_list(TermId head, TermId first_p, TermId rest_p,
                                                      TermId nil) const {
  std::vector<TermId> members;
  util::HashSet<TermId, core::TermIdHash> visited;
  TermId current = head;
  while (current != nil) {
    // Tested before the node is read: for a list a, b, a the second arrival at a fails, although
    // two members were already collected.
    if (!visited.insert(current).second) {
      return std::unexpected(
          ShaclError::ill_formed_shapes("a list comes back to node " + written_form(current)));
    }
    QUARN_TRY(auto member, first(*this, current, first_p, std::nullopt));
    // A head that has no rdf:first therefore gives an empty result and no error.
    if (!member) break;
    // Checked once a further member is known to exist, so exactly 100,000 members pass and the
    // next one fails.
    if (members.size() == LIST_MEMBER_LIMIT) {
      return std::unexpected(ShaclError::ill_formed_shapes(
          "a list holds more than " + std::to_string(LIST_MEMBER_LIMIT) + " members"));
    }
    members.push_back(member->object);
    QUARN_TRY(auto rest, first(*this, current, rest_p, std::nullopt));
    if (!rest) break;
    current = rest->object;
  }
  return members;
}

}  // namespace quarn::shacl::native
