/*
 * Keeps the state one evaluation request works with: decoded terms, a fixed clock instant and
 * blank-node labels. Ids are answered from the cache's index or decoded through the dataset, and
 * the batch calls gather the ids the index lacks and read them together. Entries come from chunks
 * that a trim leaves allocated, so an entry may still hold an earlier term. The term of the
 * instant and the label prefix are made on first use, and one counter numbers the blank nodes of
 * both label methods.
 */
#include "sparql/eval/context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "rdf/vocab.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"
#include "xsd/datetime.h"

namespace quarn::sparql {

namespace {

std::int64_t clock_micros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The division is done in decimals to keep the fraction: 1500000 microseconds become 1.5 seconds
// after the epoch.
rdf::Term time_term(std::int64_t micros) {
  auto dt = xsd::from_timeline(xsd::Datatype::DateTime,
                               xsd::Decimal::from_int64(micros)
                                   .divide(xsd::Decimal::from_int64(1000000))
                                   .value_or(xsd::Decimal()),
                               0);
  std::string text = dt ? dt->canonical() : "1970-01-01T00:00:00Z";
  return rdf::Term::typed_literal(std::move(text), std::string(rdf::ns::XSD_DATE_TIME));
}

}  // namespace

// Hands out entries in order and moves on when a chunk is full: after 64 entries chunk 0 is used
// up and chunk 1, with 128, follows. A chunk is allocated only if none is left from before a trim,
// so callers must overwrite both the term and the typed value.
CachedTerm& TermCache::fresh_entry() {
  if (chunk_ < chunks_.size() && offset_ == chunk_size(chunk_)) {
    ++chunk_;
    offset_ = 0;
  }
  if (chunk_ == chunks_.size()) chunks_.push_back(std::make_unique<CachedTerm[]>(chunk_size(chunk_)));
  return chunks_[chunk_][offset_++];
}

std::expected<const CachedTerm*, EvalError> TermCache::get(Id id) {
  auto it = index_.find(id);
  if (it != index_.end()) return it->second;
  auto term = dataset_.externalize(id);
  if (!term) return std::unexpected(EvalError{std::move(term.error().message)});
  CachedTerm& entry = fresh_entry();
  entry.term = std::move(*term);
  // A reused entry can still carry the typed value of the term it held before the trim.
  entry.typed.reset();
  index_.emplace(id, &entry);
  return &entry;
}

std::expected<xsd::TypedValue, EvalError> TermCache::typed_value_once(Id id) {
  auto it = index_.find(id);
  if (it != index_.end()) return it->second->typed_value();
  auto term = dataset_.externalize(id);
  if (!term) return std::unexpected(EvalError{std::move(term.error().message)});
  return xsd::typed_value(*term);
}

// Results keep the order of ids: places[k] remembers where unread[k] belongs. For ids 7, 9, 7 with
// only 9 cached, unread is 7, 7 and places is 0, 2.
std::expected<std::vector<xsd::TypedValue>, EvalError> TermCache::typed_values_once(
    std::span<const Id> ids) {
  std::vector<xsd::TypedValue> values(ids.size());
  std::vector<Id> unread;
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto it = index_.find(ids[i]);
    if (it != index_.end()) {
      values[i] = it->second->typed_value();
    } else {
      unread.push_back(ids[i]);
      places.push_back(i);
    }
  }
  if (unread.empty()) return values;
  auto terms = dataset_.externalize_all(unread);
  if (!terms) return std::unexpected(EvalError{std::move(terms.error().message)});
  for (std::size_t k = 0; k < unread.size(); ++k) values[places[k]] = xsd::typed_value((*terms)[k]);
  return values;
}

std::expected<void, EvalError> TermCache::prefetch(std::span<const Id> ids) {
  // The distinct ids not cached yet, given up on as soon as they would overfill the cache. A
  // cancel stops the reading between pieces; what was read by then stays cached.
  const std::size_t room = MAX_ENTRIES - std::min(MAX_ENTRIES, index_.size());
  util::HashSet<Id> wanted;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % PREFETCH_PIECE == 0 && util::current_cancelled()) return {};
    if (ids[i] == UNBOUND || index_.contains(ids[i]) || wanted.contains(ids[i])) continue;
    // With 65530 terms cached, room is 6, and a seventh new id ends the call before anything is
    // read.
    if (wanted.size() == room) return {};
    wanted.insert(ids[i]);
  }
  std::vector<Id> unread(wanted.begin(), wanted.end());
  util::HashSet<Id>().swap(wanted);
  std::sort(unread.begin(), unread.end());
  // 40000 ids are read as pieces of 16384, 16384 and 7232.
  for (std::size_t at = 0; at < unread.size(); at += PREFETCH_PIECE) {
    if (util::current_cancelled()) return {};
    std::span<const Id> piece(unread.data() + at, std::min(PREFETCH_PIECE, unread.size() - at));
    auto terms = dataset_.externalize_all(piece);
    if (!terms) return std::unexpected(EvalError{std::move(terms.error().message)});
    index_.reserve(index_.size() + piece.size());
    for (std::size_t k = 0; k < piece.size(); ++k) {
      CachedTerm& entry = fresh_entry();
      entry.term = std::move((*terms)[k]);
      entry.typed.reset();
      index_.emplace(piece[k], &entry);
    }
  }
  return {};
}

std::expected<Id, EvalError> TermCache::intern(const rdf::Term& term) {
  auto id = dataset_.internalize(term);
  if (!id) return std::unexpected(EvalError{std::move(id.error().message)});
  return *id;
}

EvalContext::EvalContext(Dataset& dataset, const EvaluatorConfig& config,
                         std::optional<rdf::BaseIri> base)
    : dataset(dataset), config(config), terms(dataset), base(std::move(base)),
      cancel_(config.cancel), start_micros_(clock_micros()) {}

const rdf::Term& EvalContext::now() {
  if (!now_) now_ = time_term(start_micros_);
  return *now_;
}

// Blank-node labels of a request begin with a random prefix, made on its first blank node: a
// request that makes none (most) reads no random bits.
const std::string& EvalContext::label_prefix() {
  if (label_prefix_.empty()) {
    char buf[20];
    // The shift leaves 48 bits, which fit the 12 hex digits exactly.
    std::snprintf(buf, sizeof buf, "b%012llx", static_cast<unsigned long long>(random.next_u64() >> 16));
    label_prefix_ = buf;
  }
  return label_prefix_;
}

rdf::Term EvalContext::fresh_blank_node() {
  return rdf::Term::blank_node(label_prefix() + "x" + std::to_string(label_counter_++));
}

// A repeated key gets its label back until begin_solution clears the map. The counter runs on, so
// the same key gets a new label in the next solution.
rdf::Term EvalContext::blank_node_for(const std::string& key) {
  auto [it, inserted] = solution_labels_.try_emplace(key);
  if (inserted) it->second = label_prefix() + "x" + std::to_string(label_counter_++);
  return rdf::Term::blank_node(it->second);
}

}  // namespace quarn::sparql
