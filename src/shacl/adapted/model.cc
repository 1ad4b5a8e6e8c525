/*
 * Turns RDF terms into dense 32-bit ids and answers lookups over triples made of those ids. A
 * term's strings go through Interner, which stores each distinct text in a TextArena under a
 * string id; TermTable then builds a record from such ids and finds or adds it, so equal terms
 * share one LocalTermId. The intern methods add what is missing, while the find methods only look,
 * and must build exactly the same record to hit. Exceeded limits come back as error values.
 * ModelGraph keeps three sorted copies of the triples and answers a pattern by binary search in
 * the copy that puts the bound positions first.
 */
#include "shacl/adapted/model.h"

#include <algorithm>
#include <cstring>

#include "rdf/vocab.h"
#include "shacl/adapted/triple_orders.h"
#include "util/checked_loops.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::adapted {
namespace {

EngineError too_many_terms() {
  return EngineError::limit("the validation model holds more than 4294967294 terms");
}

// The codes are those of TermRecord::direction; to_rdf_term maps them back, so both must change
// together.
std::uint8_t direction_code(rdf::Direction direction) {
  return direction == rdf::Direction::Ltr ? 0 : direction == rdf::Direction::Rtl ? 1 : 2;
}

// The datatype IRI a literal's record names.
std::string_view record_datatype(const rdf::Term& literal) {
  // Must pick the same datatype as intern_literal does, otherwise find_term would build a record
  // that differs from the stored one and miss it.
  if (literal.has_language()) {
    return direction_code(literal.direction()) == 2 ? rdf::ns::RDF_LANG_STRING
                                                    : rdf::ns::RDF_DIR_LANG_STRING;
  }
  if (literal.datatype().empty()) return rdf::ns::XSD_STRING;
  return literal.datatype();
}

// The run of entries from lo to hi, both included, in a list sorted by the comparison of TripleIds
// (s, then p, then o). It is empty when nothing matches. The span points into the list and is
// valid only while the list is unchanged.
template <class Key>
std::span<const TripleIds> run_of(const std::vector<TripleIds>& list, Key lo, Key hi) {
  auto first = std::lower_bound(list.begin(), list.end(), lo);
  auto last = std::upper_bound(first, list.end(), hi);
  return {first, last};
}

}  // namespace

// Texts longer than this get a block of their own.
constexpr std::size_t ARENA_BLOCK = std::size_t{1} << 16;
// Texts adopted by each worker at least: fewer are adopted on the calling thread.
constexpr std::size_t ADOPT_TEXTS = std::size_t{1} << 12;

std::string_view TextArena::add(std::string_view text) {
  // An empty text takes no space and opens no block; the view returned has a null pointer.
  if (text.empty()) return {};
  // A text is never split over two blocks, so one that doesn't fit abandons the rest of the
  // current block. With 100 bytes left, a text of 70000 gets a block of exactly 70000, which it
  // fills, and the next non-empty text opens a fresh one of 65536.
  if (text.size() > left_) {
    std::size_t size = std::max(ARENA_BLOCK, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(next_, text.data(), text.size());
  std::string_view stored(next_, text.size());
  next_ += text.size();
  left_ -= text.size();
  bytes_ += text.size();
  return stored;
}

char* TextArena::allocate(std::size_t size) {
  // The block is separate from the one add() is filling: next_ and left_ stay as they are, so
  // add() carries on where it was. The bytes are uninitialised, and at least one is allocated even
  // for size 0.
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1)));
  bytes_ += size;
  return blocks_.back().get();
}

// The shards' hash and equality hold a raw pointer to Texts. It lives on the heap so that moving
// the Interner moves only the owning pointer and the address the shards hold remains right.
Interner::Interner() : texts_(std::make_unique<Texts>()) {
  shards_.reserve(SHARDS);
  for (std::size_t k = 0; k < SHARDS; ++k) {
    shards_.emplace_back(0, IdHash{texts_.get()}, IdEq{texts_.get()});
  }
}

std::size_t Interner::hash(std::string_view text) { return absl::Hash<std::string_view>{}(text); }

EngineResultOf<std::uint32_t> Interner::intern(HashedText text) {
  if (auto found = find(text)) return *found;
  // The append must come before the insert below: the shard hashes an id by reading hashes[id]. It
  // also leaves the view on the caller's text, which the arena copy then replaces, so the caller's
  // buffer may go away after this returns.
  auto id = append(text);
  if (!id) return id;
  texts_->views[*id] = texts_->arena.add(text.text);
  shards_[shard_of(text.hash)].insert(*id);
  return id;
}

EngineResultOf<std::uint32_t> Interner::append(HashedText text) {
  Texts& texts = *texts_;
  // Both limits are tested before anything is changed, so a refused text leaves no trace. Ids stop
  // at 4294967293, which keeps NONE_ID free to mean "no entry".
  if (texts.views.size() >= MAX_TERMS) return std::unexpected(too_many_terms());
  // The sum is 64-bit and can't wrap here. With 4294967290 bytes held, a text of 5 is still
  // accepted and one of 6 is refused.
  if (texts.bytes + text.text.size() > MAX_STRING_BYTES) {
    return std::unexpected(EngineError::limit("the validation model's strings exceed 4 GiB"));
  }
  auto id = static_cast<std::uint32_t>(texts.views.size());
  texts.views.push_back(text.text);
  texts.hashes.push_back(text.hash);
  texts.bytes += text.text.size();
  return id;
}

// Works in two passes: the first copies the texts and redirects the views, the second fills the
// shards. Equality between two ids compares the ids, not their texts, so a repeated text would not
// be noticed here; the caller must have appended distinct, new strings. `first` must not exceed
// size(), and the appended texts must still be readable.
bool Interner::adopt_from(std::uint32_t first, std::size_t threads, util::CancelFlag* cancel) {
  Texts& texts = *texts_;
  const std::size_t end = size(), count = end - first;
  std::vector<std::size_t> at(count + 1, 0);
  // Running offsets give each text its own place in one block, so workers can copy without
  // coordinating. Texts of 3, 0 and 5 bytes give offsets 0, 3, 3, 8, the last being the block's
  // size.
  for (std::size_t k = 0; k < count; ++k) at[k + 1] = at[k] + texts.views[first + k].size();
  char* block = texts.arena.allocate(at[count]);
  // The texts copied in ranges of ids, and the shards filled, each worker its own.
  std::size_t workers = util::threads_worth(count, ADOPT_TEXTS, std::min(threads, SHARDS));
  bool whole = util::run_parallel_tasks(workers, workers, cancel, [&](std::size_t w,
                                                                      util::TaskSlot slot) {
    util::CancelCheck check(slot.cancel);
    // The ranges meet without gap or overlap: 10 texts on 3 workers split into 0-3, 3-6 and 6-10,
    // ends excluded.
    return util::for_each_checked(count * w / workers, count * (w + 1) / workers, check,
                                  [&](std::size_t k) {
                                    std::string_view& view = texts.views[first + k];
                                    if (view.empty()) {
                                      view = {};  // nothing of the source is kept
                                      return;
                                    }
                                    std::memcpy(block + at[k], view.data(), view.size());
                                    view = std::string_view(block + at[k], view.size());
                                  });
  });
  return whole && util::run_parallel_tasks(workers, workers, cancel, [&](std::size_t w,
                                                                         util::TaskSlot slot) {
    util::CancelCheck check(slot.cancel);
    // Each worker walks all the new ids but inserts only those whose shard is its own by
    // remainder, so no shard is written by two threads and no lock is needed. The hashes are only
    // read.
    return util::for_each_checked(first, end, check, [&](std::size_t id) {
      std::size_t shard = shard_of(texts.hashes[id]);
      if (shard % workers == w) shards_[shard].insert(static_cast<std::uint32_t>(id));
    });
  });
}

void Interner::reserve(std::size_t more) {
  texts_->views.reserve(size() + more);
  texts_->hashes.reserve(size() + more);
  // The new strings are assumed to spread evenly by hash, with 16 spare places for shards that get
  // more than their share: 6400 more strings reserve 116 further places in each.
  for (Shard& shard : shards_) shard.reserve(shard.size() + more / SHARDS + 16);
}

// The hash must come from Interner::hash: its top six bits choose the shard, and another hash
// would search the wrong one. The lookup compares texts directly and needs no id for the text
// sought. Strings appended but not yet adopted are not found.
std::optional<std::uint32_t> Interner::find(HashedText text) const {
  const Shard& shard = shards_[shard_of(text.hash)];
  if (auto found = shard.find(text); found != shard.end()) return *found;
  return std::nullopt;
}

TermTable::TermTable() = default;

void TermTable::reserve(std::size_t more, std::size_t literals) {
  strings_.reserve(more);
  records_.reserve(records_.size() + more);
  for (RecordShard& shard : record_index_) {
    shard.reserve(shard.size() + literals / Interner::SHARDS + 16);
  }
}

// The id is the record's position, so records must never be reordered or removed. The record is
// not indexed here; the caller does that once it has the id.
EngineResultOf<LocalTermId> TermTable::add_record(const TermRecord& record) {
  if (records_.size() >= MAX_TERMS) return std::unexpected(too_many_terms());
  auto id = static_cast<LocalTermId>(records_.size());
  records_.push_back(record);
  return id;
}

// IRIs and blank nodes are found by their string id in a plain vector rather than by hashing a
// record. Each kind has its own vector, so a string that is both an IRI and some literal's lexical
// form does not confuse them. Only Iri and BlankNode may be passed, as any other kind would land
// in the blank index.
EngineResultOf<LocalTermId> TermTable::node_term(std::uint32_t string_id, RecordKind kind) {
  auto& index = kind == RecordKind::Iri ? iri_index_ : blank_index_;
  // String ids are shared with literals and language tags, so the vector has gaps, filled with
  // NONE_ID. String id 5 meeting a vector of 2 grows it to 6.
  if (index.size() <= string_id) index.resize(std::size_t{string_id} + 1, NONE_ID);
  if (index[string_id] != NONE_ID) return index[string_id];
  TermRecord record;
  record.kind = kind;
  record.text = string_id;
  auto id = add_record(record);
  if (!id) return id;
  index[string_id] = *id;
  return id;
}

EngineResultOf<LocalTermId> TermTable::intern_iri(std::string_view iri) {
  return intern_iri(Interner::hashed(iri));
}

EngineResultOf<LocalTermId> TermTable::intern_iri(HashedText iri) {
  auto string_id = strings_.intern(iri);
  if (!string_id) return std::unexpected(string_id.error());
  return node_term(*string_id, RecordKind::Iri);
}

// For literals and triple terms only: IRIs and blank nodes are not in record_index_, and looking
// one up here finds nothing.
std::optional<LocalTermId> TermTable::find_record(const TermRecord& record) const {
  const RecordShard& shard = record_index_[record_shard(record)];
  if (auto found = shard.find(record); found != shard.end()) return found->second;
  return std::nullopt;
}

std::string TermTable::blank_label(std::uint32_t scope, std::string_view label) {
  // The scope is all digits, so the first colon ends it and a label containing colons can't be
  // mistaken for another scope's.
  std::string key = std::to_string(scope) + ":" + std::string(label);
  auto [entry, added] = blank_keys_.try_emplace(std::move(key), 0);
  // The size already counts the new key, hence the minus one. Numbers run on across scopes: label
  // "x" of scope 0 seen first becomes "0:b0", and "x" of scope 1 seen next becomes "1:b1".
  if (added) entry->second = static_cast<std::uint32_t>(blank_keys_.size() - 1);
  return std::to_string(scope) + ":b" + std::to_string(entry->second);
}

EngineResultOf<LocalTermId> TermTable::intern_blank(std::uint32_t scope, std::string_view label) {
  auto string_id = strings_.intern(blank_label(scope, label));
  if (!string_id) return std::unexpected(string_id.error());
  return node_term(*string_id, RecordKind::BlankNode);
}

EngineResultOf<LocalTermId> TermTable::intern_literal(std::string_view lexical,
                                                      std::string_view language,
                                                      rdf::Direction direction,
                                                      std::string_view datatype) {
  std::uint8_t code = direction_code(direction);
  // A language tag decides the datatype by itself, and a datatype passed along with it is ignored.
  std::string_view datatype_iri = !language.empty() ? code == 2 ? rdf::ns::RDF_LANG_STRING
                                                                : rdf::ns::RDF_DIR_LANG_STRING
                                  : datatype.empty() ? rdf::ns::XSD_STRING
                                                     : datatype;
  return intern_literal(Interner::hashed(lexical),
                        language.empty() ? HashedText{} : Interner::hashed(language), code,
                        Interner::hashed(datatype_iri));
}

// Builds the record from ids in a fixed order: lexical form, language, datatype. Strings are
// matched byte for byte, so the tags "en" and "EN" give two different terms, as do the lexical
// forms "1" and "01".
EngineResultOf<LocalTermId> TermTable::intern_literal(HashedText lexical, HashedText language,
                                                      std::uint8_t direction,
                                                      HashedText datatype) {
  TermRecord record;
  record.kind = RecordKind::Literal;
  auto lexical_id = strings_.intern(lexical);
  if (!lexical_id) return std::unexpected(lexical_id.error());
  record.text = *lexical_id;
  // Without a language the direction is dropped and the fields keep their defaults, so that equal
  // plain literals always compare equal as records.
  if (!language.text.empty()) {
    auto language_id = strings_.intern(language);
    if (!language_id) return std::unexpected(language_id.error());
    record.has_language = 1;
    record.language = *language_id;
    record.direction = direction;
  }
  // The datatype is a term in its own right and takes its id first. In an empty table, the first
  // typed literal gives its datatype id 0 and itself id 1.
  auto datatype_id = intern_iri(datatype);
  if (!datatype_id) return datatype_id;
  record.datatype = *datatype_id;
  if (auto found = find_record(record)) return *found;
  auto id = add_record(record);
  if (!id) return id;
  index_record(record, *id);
  return id;
}

// The result holds views into the arena, so the arena must outlive it. It touches no table, and a
// blank node keeps its source label because the scope is known only when it is interned.
PreparedTerm PreparedTerm::of(const rdf::Term& term, TextArena& arena) {
  PreparedTerm prepared;
  prepared.type = term.type();
  if (term.type() == rdf::TermType::Triple) return prepared;
  prepared.value = Interner::hashed(arena.add(term.value()));
  if (term.type() != rdf::TermType::Literal) return prepared;
  if (term.has_language()) {
    prepared.language = Interner::hashed(arena.add(term.language()));
    prepared.direction = direction_code(term.direction());
  }
  // The datatypes named for a language tag or for none are the vocabulary's constants.
  bool constant = term.has_language() || term.datatype().empty();
  std::string_view datatype = record_datatype(term);
  prepared.datatype = Interner::hashed(constant ? datatype : arena.add(datatype));
  return prepared;
}

EngineResultOf<LocalTermId> TermTable::intern_prepared(const PreparedTerm& term,
                                                       std::uint32_t scope) {
  switch (term.type) {
    case rdf::TermType::Iri: return intern_iri(term.value);
    // Passes the text without its hash: that hash belongs to the source label, while the string
    // interned is the scoped one made from it.
    case rdf::TermType::BlankNode: return intern_blank(scope, term.value.text);
    case rdf::TermType::Literal:
      return intern_literal(term.value, term.language, term.direction, term.datatype);
    case rdf::TermType::Triple: break;
  }
  return std::unexpected(EngineError::invalid("a triple term is interned whole"));
}

EngineResultOf<LocalTermId> TermTable::intern_term(const rdf::Term& term, std::uint32_t scope) {
  switch (term.type()) {
    case rdf::TermType::Iri: return intern_iri(term.value());
    case rdf::TermType::BlankNode: return intern_blank(scope, term.value());
    case rdf::TermType::Literal:
      return intern_literal(term.value(), term.language(), term.direction(), term.datatype());
    // The parts are interned before the triple itself, so a triple term's id is higher than those
    // of its parts. Nested triple terms recurse, one level for each nesting.
    case rdf::TermType::Triple: {
      const rdf::Triple& t = term.triple();
      auto s = intern_term(t.subject, scope);
      if (!s) return s;
      auto p = intern_iri(t.predicate.value());
      if (!p) return p;
      auto o = intern_term(t.object, scope);
      if (!o) return o;
      return intern_triple(*s, *p, *o);
    }
  }
  return std::unexpected(EngineError::invalid("unknown term kind"));
}

EngineResultOf<LocalTermId> TermTable::intern_triple(LocalTermId s, LocalTermId p, LocalTermId o) {
  TripleIds ids{s, p, o};
  // Equal triples must share one position in triples_, because the record holds only that position
  // and is compared by it. The 0 is a placeholder, overwritten at once for a new entry.
  auto [entry, added] = triple_index_.try_emplace(ids, 0);
  if (added) {
    entry->second = static_cast<std::uint32_t>(triples_.size());
    triples_.push_back(ids);
  }
  TermRecord record;
  record.kind = RecordKind::Triple;
  record.text = entry->second;
  if (auto found = find_record(record)) return *found;
  auto id = add_record(record);
  if (!id) return id;
  index_record(record, *id);
  return id;
}

std::optional<LocalTermId> TermTable::find_iri(std::string_view iri) const {
  auto string_id = strings_.get(iri);
  // The text may be known only as a lexical form, tag or blank label, in which case its slot is
  // NONE_ID or lies past the end of the vector.
  if (!string_id || *string_id >= iri_index_.size() || iri_index_[*string_id] == NONE_ID) {
    return std::nullopt;
  }
  return iri_index_[*string_id];
}

std::optional<LocalTermId> TermTable::find_triple(LocalTermId s, LocalTermId p,
                                                  LocalTermId o) const {
  auto found = triple_index_.find(TripleIds{s, p, o});
  if (found == triple_index_.end()) return std::nullopt;
  TermRecord record;
  record.kind = RecordKind::Triple;
  record.text = found->second;
  return find_record(record);
}

std::optional<LocalTermId> TermTable::find_term(const rdf::Term& term) const {
  switch (term.type()) {
    case rdf::TermType::Iri: return find_iri(term.value());
    case rdf::TermType::BlankNode: {
      std::string label = term.value();
      // Undoes the export in to_rdf_term: "0_b5" becomes "0:b5", the string interned. A label
      // without an underscore can't be one the model exported, so a source document's own label
      // "x" is not found.
      auto underscore = label.find('_');
      if (underscore == std::string::npos) return std::nullopt;
      label[underscore] = ':';
      auto string_id = strings_.get(label);
      if (!string_id || *string_id >= blank_index_.size() || blank_index_[*string_id] == NONE_ID) {
        return std::nullopt;
      }
      return blank_index_[*string_id];
    }
    case rdf::TermType::Literal: {
      TermRecord record;
      record.kind = RecordKind::Literal;
      auto lexical = strings_.get(term.value());
      // Interning a literal interns all its parts, so one unknown part proves the literal absent.
      if (!lexical) return std::nullopt;
      record.text = *lexical;
      if (term.has_language()) {
        auto language = strings_.get(term.language());
        if (!language) return std::nullopt;
        record.has_language = 1;
        record.language = *language;
        record.direction = direction_code(term.direction());
      }
      std::string_view datatype = record_datatype(term);
      auto datatype_id = find_iri(datatype);
      if (!datatype_id) return std::nullopt;
      record.datatype = *datatype_id;
      return find_record(record);
    }
    case rdf::TermType::Triple: {
      const rdf::Triple& t = term.triple();
      auto s = find_term(t.subject);
      auto p = find_iri(t.predicate.value());
      auto o = find_term(t.object);
      if (!s || !p || !o) return std::nullopt;
      return find_triple(*s, *p, *o);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> TermTable::text(LocalTermId id) const {
  const TermRecord& record = records_[id];
  // A triple term's `text` is a position in triples_, not a string id, and must not be looked up
  // among the strings.
  if (record.kind == RecordKind::Triple) return std::nullopt;
  return strings_.text(record.text);
}

std::optional<std::string_view> TermTable::language_of(LocalTermId id) const {
  const TermRecord& record = records_[id];
  // The flag has to be tested, since 0 in `language` is also a valid string id.
  if (record.kind != RecordKind::Literal || !record.has_language) return std::nullopt;
  return strings_.text(record.language);
}

rdf::Term TermTable::to_rdf_term(LocalTermId id) const {
  const TermRecord& record = records_[id];
  switch (record.kind) {
    case RecordKind::Iri: return rdf::Term::iri(std::string(strings_.text(record.text)));
    case RecordKind::BlankNode: {
      std::string label(strings_.text(record.text));
      // The model's label has a single colon, after the scope, so the change is reversible: "0:b5"
      // goes out as "0_b5", and find_term turns it back.
      std::replace(label.begin(), label.end(), ':', '_');
      return rdf::Term::blank_node(std::move(label));
    }
    case RecordKind::Literal: {
      std::string lexical(strings_.text(record.text));
      if (record.has_language) {
        rdf::Direction direction = record.direction == 0   ? rdf::Direction::Ltr
                                   : record.direction == 1 ? rdf::Direction::Rtl
                                                           : rdf::Direction::None;
        return rdf::Term::lang_literal(std::move(lexical),
                                       std::string(strings_.text(record.language)), direction);
      }
      // `datatype` is a term id, so its text is reached through that term's record. An xsd:string
      // literal goes out as a plain one, matching record_datatype, which reads an empty datatype
      // as xsd:string.
      std::string_view datatype = strings_.text(records_[record.datatype].text);
      if (datatype == rdf::ns::XSD_STRING) return rdf::Term::literal(std::move(lexical));
      return rdf::Term::typed_literal(std::move(lexical), std::string(datatype));
    }
    case RecordKind::Triple: {
      const TripleIds& t = triples_[record.text];
      return rdf::Term::triple(to_rdf_term(t.s), to_rdf_term(t.p), to_rdf_term(t.o));
    }
  }
  return {};
}

std::uint64_t TermTable::memory_bytes() const {
  // Records, their hash entries and the strings with their index entries, roughly.
  return records_.size() * (sizeof(TermRecord) + 32) + strings_.bytes() +
         strings_.size() * (sizeof(std::string_view) + sizeof(std::size_t) + 8) +
         triples_.size() * 32;
}

ModelGraph ModelGraph::from_triples(std::vector<TripleIds> triples, std::size_t threads) {
  // Relies on sorted_orders giving a result whenever it has no cancel flag to obey.
  return *from_triples(std::move(triples), threads, nullptr);
}

std::optional<ModelGraph> ModelGraph::from_triples(std::vector<TripleIds> triples,
                                                   std::size_t threads, util::CancelFlag* cancel) {
  auto orders = sorted_orders(std::move(triples), threads, cancel);
  if (!orders) return std::nullopt;
  ModelGraph graph;
  // The positions in the result are fixed: plain, then rotated by predicate, then by object. The
  // binary searches below give wrong answers if a list is put in another's place.
  graph.spo_ = std::move((*orders)[0]);
  graph.pos_ = std::move((*orders)[1]);
  graph.osp_ = std::move((*orders)[2]);
  return graph;
}

std::span<const TripleIds> ModelGraph::with_subject(LocalTermId s) const {
  // Unbound positions run from 0 to NONE_ID, which no term has as its id, so the bounds enclose
  // every entry for s. For subject 7 they are {7, 0, 0} and {7, NONE_ID, NONE_ID}.
  return run_of(spo_, TripleIds{s, 0, 0}, TripleIds{s, NONE_ID, NONE_ID});
}
std::span<const TripleIds> ModelGraph::with_subject_predicate(LocalTermId s, LocalTermId p) const {
  return run_of(spo_, TripleIds{s, p, 0}, TripleIds{s, p, NONE_ID});
}
std::span<const TripleIds> ModelGraph::with_predicate(LocalTermId p) const {
  return run_of(pos_, TripleIds{p, 0, 0}, TripleIds{p, NONE_ID, NONE_ID});
}
std::span<const TripleIds> ModelGraph::with_predicate_object(LocalTermId p, LocalTermId o) const {
  // The fields are rotated, so p goes in the first and o in the second. The triple (1, 2, 3) is
  // stored here as {2, 3, 1}.
  return run_of(pos_, TripleIds{p, o, 0}, TripleIds{p, o, NONE_ID});
}
std::span<const TripleIds> ModelGraph::with_object(LocalTermId o) const {
  // In this order the triple (1, 2, 3) is stored as {3, 1, 2}, so a caller reads the subject from
  // `p` and the predicate from `o`.
  return run_of(osp_, TripleIds{o, 0, 0}, TripleIds{o, NONE_ID, NONE_ID});
}

bool ModelGraph::contains(LocalTermId s, LocalTermId p, LocalTermId o) const {
  return std::binary_search(spo_.begin(), spo_.end(), TripleIds{s, p, o});
}

void ModelGraph::objects(LocalTermId s, LocalTermId p, std::vector<LocalTermId>& out) const {
  // Appends without clearing `out`. Only what one call adds is ascending, so a list gathered over
  // several calls needs sort_unique.
  for (const TripleIds& t : with_subject_predicate(s, p)) out.push_back(t.o);
}

void ModelGraph::subjects(LocalTermId p, LocalTermId o, std::vector<LocalTermId>& out) const {
  // The subject really is in `o`: the entries are rotated, and {2, 3, 1} stands for subject 1.
  for (const TripleIds& t : with_predicate_object(p, o)) out.push_back(t.o);
}

std::optional<LocalTermId> ModelGraph::first_object(LocalTermId s, LocalTermId p) const {
  auto run = with_subject_predicate(s, p);
  if (run.empty()) return std::nullopt;
  // The object with the lowest id, which is the one interned earliest and not necessarily the
  // first in the source for this subject.
  return run.front().o;
}

void sort_unique(std::vector<LocalTermId>& ids) {
  std::sort(ids.begin(), ids.end());
  // std::unique drops only neighbouring repeats, so the sort has to come first: 5, 2, 5 becomes 2,
  // 5, 5 and then 2, 5.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool sort_unique(std::vector<LocalTermId>& ids, util::CancelCheck& cancel) {
  // When cancelled, it returns before repeats are removed, so the caller must not use the list as
  // a sorted set.
  if (!util::sort_with_checks(ids.begin(), ids.end(), cancel)) return false;
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return true;
}

}  // namespace quarn::shacl::adapted
