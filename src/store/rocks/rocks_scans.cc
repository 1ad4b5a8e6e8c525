// The read side of the persistent store's quads: pattern and object-range scans over the
// nine index families, point checks, and the named-graph list. While a commit scope is open
// every read here sees the scope's writes.
#include <algorithm>

#include "store/rocks/bytes.h"
#include "store/rocks/index_iter.h"
#include "store/rocks/index_walk.h"
#include "store/rocks/layout.h"
#include "store/rocks/range_reader.h"
#include "store/rocks/read_slices.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/write_headroom.h"
#include "util/error.h"

namespace quarn::store {

using core::TermId;
using Kind = GraphSelector::Kind;

namespace {

// The index families of one graph selection, by the position that leads them.
struct Families {
  std::string_view spo, pos, osp;
};

Families families_for(Kind kind) {
  switch (kind) {
    case Kind::DefaultGraph: return {"dspo", "dpos", "dosp"};
    case Kind::Named: return {"gspo", "gpos", "gosp"};
    default: return {"spog", "posg", "ospg"};
  }
}

// The family that serves a pattern: its bound positions form a leading prefix of its keys.
std::string_view pattern_family(Kind kind, bool s, bool p, bool o) {
  Families f = families_for(kind);
  if (s) return p || !o ? f.spo : f.osp;
  if (p) return f.pos;
  return o ? f.osp : f.spo;
}

// The bound ids in the family's key order, up to the first unbound position.
std::string key_prefix(std::string_view family, const EncodedQuad& pattern, bool s, bool p,
                       bool o, bool g) {
  std::string prefix;
  for (char c : rocks::index_positions(family)) {
    bool bound = c == 's' ? s : c == 'p' ? p : c == 'o' ? o : g;
    if (!bound) break;
    rocks::append_u64(prefix, c == 's'   ? pattern.subject.raw()
                              : c == 'p' ? pattern.predicate.raw()
                              : c == 'o' ? pattern.object.raw()
                                         : pattern.graph_name->raw());
  }
  return prefix;
}

// A pattern's family and the key prefix its bound positions give.
struct PatternKeys {
  std::string_view family;
  std::string prefix;
};

PatternKeys pattern_keys(std::optional<TermId> subject, std::optional<TermId> predicate,
                         std::optional<TermId> object, GraphSelector graphs) {
  std::string_view family =
      pattern_family(graphs.kind, subject.has_value(), predicate.has_value(), object.has_value());
  EncodedQuad pattern{subject.value_or(TermId()), predicate.value_or(TermId()),
                      object.value_or(TermId()), graphs.graph};
  return {family, key_prefix(family, pattern, subject.has_value(), predicate.has_value(),
                             object.has_value(), graphs.kind == Kind::Named)};
}

// Every position is bound and the graph is fixed or the default one: one key at most.
bool names_one_key(std::optional<TermId> subject, std::optional<TermId> predicate,
                   std::optional<TermId> object, GraphSelector graphs) {
  return subject && predicate && object && graphs.kind != Kind::AllNamed;
}

}  // namespace

QuadIter RocksStorage::scan_keys(std::string_view family, std::string lower,
                                 std::optional<std::string> upper, bool total_order) const {
  StorageResult<std::unique_ptr<rocks::KeyCursor>> cursor =
      !lower.empty() && upper
          ? cursors_.open(db_, family, std::move(lower), std::move(*upper), total_order,
                          scan_settings())
          : rocks::KeyCursor::open(db_, family, std::move(lower), std::move(upper), total_order,
                                   scan_settings());
  if (!cursor) return rocks::error_quad_iter(std::move(cursor).error());
  return rocks::index_iter(family, std::move(*cursor), cursors_, total_order);
}

namespace {

// The probe cache's key of a probe with a predicate; nothing without one.
std::optional<rocks::ProbeAnswerCache::Probe> cache_probe(const Probe& p, GraphSelector graphs) {
  if (!p.predicate) return std::nullopt;
  using Bound = rocks::ProbeAnswerCache::Bound;
  return rocks::ProbeAnswerCache::Probe{
      *p.predicate, p.subject ? Bound::Subject : p.object ? Bound::Object : Bound::Neither,
      p.subject ? *p.subject : p.object.value_or(TermId()), graphs,
      p.subject && p.object ? p.object : std::nullopt};
}

}  // namespace

QuadIter RocksStorage::index_scan(std::optional<TermId> subject, std::optional<TermId> predicate,
                                  std::optional<TermId> object, GraphSelector graphs) const {
  if (predicate && !scope_ && !bulk_) {
    // A join's probe or a predicate's scan: answered from memory as far as it or its shape
    // was read before.
    using Bound = rocks::ProbeAnswerCache::Bound;
    rocks::ProbeAnswerCache::Probe probe{
        *predicate, subject ? Bound::Subject : object ? Bound::Object : Bound::Neither,
        subject ? *subject : object.value_or(TermId()), graphs,
        subject && object ? object : std::nullopt};
    auto index = [&] { return index_read(subject, predicate, object, graphs); };
    auto after = [&]() -> rocks::ProbeAnswerCache::IndexScanAfter {
      return [this, subject, predicate, object, graphs](const EncodedQuad& last) {
        return index_read_after(subject, predicate, object, graphs, last);
      };
    };
    return probe_cache_.answer(probe, generation_, predicate_count(*predicate), shape_scan(),
                               index, after);
  }
  return index_read(subject, predicate, object, graphs);
}

rocks::ProbeAnswerCache::ShapeScan RocksStorage::shape_scan() const {
  // Read on the cache's own thread too, outside every request: the stored quads alone (a
  // commit scope's reads never reach the cache), through nothing a request changes.
  return [this](const rocks::ProbeAnswerCache::Probe& probe) {
    auto [family, prefix] = pattern_keys(std::nullopt, probe.predicate, std::nullopt, probe.graphs);
    auto upper = rocks::successor(prefix);
    return scan_keys(family, std::move(prefix), std::move(upper), false);
  };
}

QuadIter RocksStorage::index_read(std::optional<TermId> subject, std::optional<TermId> predicate,
                                  std::optional<TermId> object, GraphSelector graphs) const {
  if (names_one_key(subject, predicate, object, graphs) && !scope_) {
    // One point read, which the Bloom filter answers for a quad that is not there.
    EncodedQuad quad{*subject, *predicate, *object, graphs.graph};
    if (graphs.kind == Kind::DefaultGraph) quad.graph_name.reset();
    auto present = contains(quad);
    if (!present) return rocks::error_quad_iter(std::move(present).error());
    return rocks::single_quad_iter(quad, *present);
  }
  auto [family, prefix] = pattern_keys(subject, predicate, object, graphs);
  auto upper = rocks::successor(prefix);
  bool whole_family = prefix.empty();
  QuadIter stored = scan_keys(family, std::move(prefix), std::move(upper), whole_family);
  if (!scope_) return stored;
  return rocks::scope_overlay(std::move(stored), *scope_,
                              scope_->added().scan(subject, predicate, object, graphs));
}

QuadIter RocksStorage::index_read_after(std::optional<TermId> subject,
                                        std::optional<TermId> predicate,
                                        std::optional<TermId> object, GraphSelector graphs,
                                        const EncodedQuad& last) const {
  // A point read gives one quad at most: nothing comes after it.
  if (names_one_key(subject, predicate, object, graphs)) return empty_quad_iter();
  auto [family, prefix] = pattern_keys(subject, predicate, object, graphs);
  // The least key above the last one: its key with one more byte.
  std::string lower = rocks::quad_key(family, last);
  lower.push_back('\0');
  bool whole_family = prefix.empty();
  return scan_keys(family, std::move(lower), rocks::successor(std::move(prefix)), whole_family);
}

QuadIter RocksStorage::quads_for_pattern(std::optional<TermId> subject,
                                         std::optional<TermId> predicate,
                                         std::optional<TermId> object,
                                         GraphSelector graphs) const {
  if (graphs.kind == Kind::Any) {
    return chain_quad_iters(
        index_scan(subject, predicate, object, GraphSelector::default_graph()),
        index_scan(subject, predicate, object, GraphSelector::all_named()));
  }
  return index_scan(subject, predicate, object, graphs);
}

StorageResult<void> RocksStorage::quads_for_probes(std::span<const Probe> probes,
                                                   GraphSelector graphs, ProbeSink sink) const {
  // A scope's reads see its writes through the overlay of a probe's own scan.
  if (scope_ || bulk_) return Storage::quads_for_probes(probes, graphs, sink);
  if (graphs.kind == Kind::Any) {
    // Each probe's default-graph quads come before its named-graph ones, as in its scan.
    QUARN_CHECK(walk_probes(probes, GraphSelector::default_graph(), sink));
    return walk_probes(probes, GraphSelector::all_named(), sink);
  }
  return walk_probes(probes, graphs, sink);
}

StorageResult<void> RocksStorage::walk_probes(std::span<const Probe> probes,
                                              GraphSelector graphs, ProbeSink sink) const {
  struct Keyed {
    std::string_view family;
    std::string prefix;
    std::size_t probe;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(probes.size());
  // The probes whose whole answers are held are answered from memory.
  std::vector<std::optional<rocks::ProbeAnswerCache::Probe>> cached(probes.size());
  for (std::size_t i = 0; i < probes.size(); ++i) cached[i] = cache_probe(probes[i], graphs);
  const std::vector<bool> answered = probe_cache_.replay_all(
      cached, generation_, [&](TermId predicate) { return predicate_count(predicate); },
      shape_scan(), sink);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (answered[i]) continue;
    const Probe& p = probes[i];
    auto [family, prefix] = pattern_keys(p.subject, p.predicate, p.object, graphs);
    if (prefix.empty()) {
      // Nothing bound: the scan of a whole family, read on its own.
      QuadIter scan = index_read(p.subject, p.predicate, p.object, graphs);
      while (std::optional<QuadItem> item = scan->next()) {
        if (!*item) return std::unexpected(std::move(item->error()));
        sink(i, **item);
      }
      continue;
    }
    keyed.push_back({family, std::move(prefix), i});
  }
  // One walk per family and prefix length: prefixes of one length never hold one another,
  // so each lies past the keys of the one before it.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.family != b.family) return a.family < b.family;
    if (a.prefix.size() != b.prefix.size()) return a.prefix.size() < b.prefix.size();
    return a.prefix != b.prefix ? a.prefix < b.prefix : a.probe < b.probe;
  });
  // The quads of the prefix read last, handed again to a probe with the same prefix.
  std::vector<EncodedQuad> last;
  for (std::size_t run = 0; run < keyed.size();) {
    std::string_view family = keyed[run].family;
    const std::size_t length = keyed[run].prefix.size();
    std::size_t end = run;
    while (end < keyed.size() && keyed[end].family == family &&
           keyed[end].prefix.size() == length) {
      ++end;
    }
    QUARN_TRY(auto walk, rocks::IndexWalk::open(db_, family, rocks::successor(keyed[end - 1].prefix),
                                                scan_settings()));
    std::string_view positions = rocks::index_positions(family);
    const std::size_t width = 8 * positions.size();
    std::optional<std::size_t> wrong_width;
    for (std::size_t k = run; k < end; ++k) {
      const Keyed& probe = keyed[k];
      if (k > run && probe.prefix == keyed[k - 1].prefix) {
        for (const EncodedQuad& quad : last) sink(probe.probe, quad);
        continue;
      }
      last.clear();
      QUARN_CHECK(walk->read(probe.prefix, [&](std::string_view key) {
        if (key.size() != width) {
          wrong_width = key.size();
          return;
        }
        last.push_back(rocks::quad_from_key(positions, key));
        sink(probe.probe, last.back());
      }));
      if (wrong_width) {
        return std::unexpected(rocks::wrong_key_width(width, *wrong_width));
      }
      if (const auto& probe_key = cached[probe.probe]) probe_cache_.keep(*probe_key, generation_, last);
    }
    run = end;
  }
  return {};
}

StorageResult<void> RocksStorage::read_quads(GraphSelector graphs, QuadRunSink sink) const {
  if (bulk_) return Storage::read_quads(graphs, sink);
  if (graphs.kind == Kind::Any) {
    QUARN_CHECK(read_family_quads(GraphSelector::default_graph(), sink));
    return read_family_quads(GraphSelector::all_named(), sink);
  }
  return read_family_quads(graphs, sink);
}

namespace {

// A part of a parallel read: about 32k quads of a table.
constexpr std::uint64_t MIN_PART_BYTES = std::uint64_t{256} << 10;

}  // namespace

StorageResult<void> RocksStorage::read_family_quads(GraphSelector graphs,
                                                    QuadRunSink sink) const {
  std::string_view family = families_for(graphs.kind).spo;
  // Total order: a part's bounds need not fall on the family's prefixes.
  rocks::KeyRange range{family, {}, 0, std::nullopt, true};
  if (graphs.kind == Kind::Named) rocks::append_u64(range.prefix, graphs.graph.raw());
  QUARN_TRY(auto reader, rocks::RangeReader::open(db_, range, scan_settings(),
                                                  rocks::read_threads(), MIN_PART_BYTES));
  std::string_view positions = rocks::index_positions(family);
  const std::size_t width = 8 * positions.size();
  // The scope's removals of stored quads, as the scan's overlay drops them.
  const bool filter = scope_ && scope_->removes_stored();
  std::vector<EncodedQuad> run;
  while (auto batch = reader->next()) {
    if (!*batch) return std::unexpected(std::move(batch->error()));
    const rocks::RowBatch& rows = **batch;
    run.clear();
    run.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string_view key = rows.key(i);
      if (key.size() != width) {
        return std::unexpected(rocks::wrong_key_width(width, key.size()));
      }
      EncodedQuad quad = rocks::quad_from_key(positions, key);
      if (filter) {
        const rocks::Presence* record = scope_->quad_record(quad);
        if (record && !record->present) continue;
      }
      run.push_back(quad);
    }
    if (!run.empty()) QUARN_CHECK(sink(run));
  }
  if (!scope_) return {};
  QUARN_TRY(run, collect_quads(scope_->added().scan(std::nullopt, std::nullopt, std::nullopt,
                                                    graphs)));
  if (run.empty()) return {};
  return sink(run);
}

QuadIter RocksStorage::range_scan(std::optional<TermId> predicate, TermId lowest,
                                  TermId highest, GraphSelector graphs) const {
  Families f = families_for(graphs.kind);
  std::string_view family = predicate ? f.pos : f.osp;
  std::string prefix;
  if (graphs.kind == Kind::Named) rocks::append_u64(prefix, graphs.graph.raw());
  if (predicate) rocks::append_u64(prefix, predicate->raw());
  bool whole_family = prefix.empty();
  std::string lower = prefix;
  rocks::append_u64(lower, lowest.raw());
  rocks::append_u64(prefix, highest.raw());
  return scan_keys(family, std::move(lower), rocks::successor(std::move(prefix)), whole_family);
}

QuadIter RocksStorage::quads_in_object_range(std::optional<TermId> subject,
                                             std::optional<TermId> predicate, TermId lowest,
                                             TermId highest, GraphSelector graphs) const {
  if (highest < lowest) return empty_quad_iter();
  if (scope_) {
    return rocks::filter_object_range(
        quads_for_pattern(subject, predicate, std::nullopt, graphs), lowest, highest);
  }
  QuadIter found =
      graphs.kind == Kind::Any
          ? chain_quad_iters(
                range_scan(predicate, lowest, highest, GraphSelector::default_graph()),
                range_scan(predicate, lowest, highest, GraphSelector::all_named()))
          : range_scan(predicate, lowest, highest, graphs);
  return subject ? filter_subject(std::move(found), *subject) : std::move(found);
}

StorageResult<bool> RocksStorage::contains(const EncodedQuad& quad) const {
  if (scope_) {
    if (const rocks::Presence* record = scope_->quad_record(quad)) return record->present;
  }
  std::string_view family = quad.graph_name ? "gspo" : "dspo";
  QUARN_TRY(auto* handle, db_.column_family(family));
  rocks::ensure_read_headroom();
  rocksdb::PinnableSlice value;
  rocksdb::Status status =
      db_.db().Get(rocksdb::ReadOptions(), handle, rocks::quad_key(family, quad), &value);
  if (status.IsNotFound()) return false;
  if (!status.ok()) return std::unexpected(rocks::io_error(status));
  return true;
}

StorageResult<bool> RocksStorage::read_graph(TermId graph) const {
  QUARN_TRY(auto* handle, db_.column_family("graphs"));
  rocks::ensure_read_headroom();
  rocksdb::PinnableSlice value;
  rocksdb::Status status =
      db_.db().Get(rocksdb::ReadOptions(), handle, rocks::id_key(graph), &value);
  if (status.IsNotFound()) return false;
  if (!status.ok()) return std::unexpected(rocks::io_error(status));
  return true;
}

StorageResult<bool> RocksStorage::contains_graph(TermId graph) const {
  return graph_registered(graph);
}

StorageResult<std::vector<TermId>> RocksStorage::named_graphs() const {
  // "graphs" is prefix-extracted: only a total-order walk is sure to visit every key.
  QUARN_TRY(auto cursor, rocks::KeyCursor::open(db_, "graphs", {}, std::nullopt,
                                                /*total_order=*/true, rocks::ScanSettings()));
  std::vector<TermId> graphs;
  while (auto key = cursor->next_key()) {
    if (!*key) return std::unexpected(std::move(*key).error());
    if ((*key)->size() < 8) {
      return std::unexpected(StorageError::corruption("key is shorter than a term id"));
    }
    TermId graph(rocks::read_u64(**key));
    if (scope_) {
      const rocks::Presence* record = scope_->graph_record(graph);
      if (record && !record->present) continue;
    }
    graphs.push_back(graph);
  }
  if (scope_) {
    for (TermId graph : scope_->added_graphs()) graphs.push_back(graph);
  }
  return graphs;
}

}  // namespace quarn::store
