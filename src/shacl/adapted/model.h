#pragma once
// The adapted engine's model of the data graph and the shapes graph: a string interner, a
// term table giving every RDF term one dense 32-bit LocalTermId, and immutable triple sets in
// three sorted orders. Strings live in stable storage, so a view of a term's text stays valid
// while further terms are interned.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/term.h"
#include "shacl/adapted/engine_error.h"
#include "util/cancel_flag.h"
#include "util/hash_tables.h"
#include "util/spare_threads.h"

namespace quarn::shacl::adapted {

using LocalTermId = std::uint32_t;
inline constexpr std::uint32_t NONE_ID = 0xFFFFFFFF;

// Ids and the string buffer are 32-bit: the model refuses to grow past these.
inline constexpr std::uint64_t MAX_TERMS = 0xFFFFFFFEull;
inline constexpr std::uint64_t MAX_STRING_BYTES = 0xFFFFFFFFull;

// Text kept at a stable address: appended to blocks that never move.
class TextArena {
 public:
  std::string_view add(std::string_view text);
  // Room for `size` bytes that the caller fills.
  char* allocate(std::size_t size);
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::uint64_t bytes_ = 0;
};

// A string with its hash (Interner::hash), so that the hash may be computed on another thread
// than the one interning.
struct HashedText {
  std::string_view text;
  std::size_t hash = 0;
};

// Every string once, with a dense id. The index holds ids alone, in shards by hash (so that
// threads may fill shards side by side); their texts and hashes are kept by id.
class Interner {
 public:
  static constexpr std::size_t SHARDS = 64;

  Interner();

  static std::size_t hash(std::string_view text);
  static HashedText hashed(std::string_view text) { return {text, hash(text)}; }
  static std::size_t shard_of(std::size_t hash) { return hash >> 58; }

  EngineResultOf<std::uint32_t> intern(std::string_view text) { return intern(hashed(text)); }
  EngineResultOf<std::uint32_t> intern(HashedText text);
  std::optional<std::uint32_t> get(std::string_view text) const { return find(hashed(text)); }
  std::optional<std::uint32_t> find(HashedText text) const;
  std::string_view text(std::uint32_t id) const { return texts_->views[id]; }
  std::size_t size() const { return texts_->views.size(); }
  std::uint64_t bytes() const { return texts_->bytes; }
  // Room for `more` strings besides those held.
  void reserve(std::size_t more);

  // A string known to be new given the next id, its text read where it lies and left out of
  // the index until adopt_from.
  EngineResultOf<std::uint32_t> append(HashedText text);
  // The strings from `first` on made the interner's own: their texts copied to its arena and
  // their ids put in the index, on up to `threads` threads (a few on the calling one). False once `cancel` is set (the
  // interner is then of no further use).
  bool adopt_from(std::uint32_t first, std::size_t threads, util::CancelFlag* cancel);

 private:
  // Apart from the index, so that the index's hash and equality can read it after a move.
  struct Texts {
    TextArena arena;
    std::vector<std::string_view> views;  // by id
    std::vector<std::size_t> hashes;      // by id
    std::uint64_t bytes = 0;              // of every text, those appended included
  };
  struct IdHash {
    using is_transparent = void;
    const Texts* texts;
    std::size_t operator()(std::uint32_t id) const { return texts->hashes[id]; }
    std::size_t operator()(const HashedText& text) const { return text.hash; }
  };
  struct IdEq {
    using is_transparent = void;
    const Texts* texts;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return a == b; }
    bool operator()(std::uint32_t a, const HashedText& b) const {
      return texts->views[a] == b.text;
    }
    bool operator()(const HashedText& a, std::uint32_t b) const { return (*this)(b, a); }
  };
  using Shard = util::HashSet<std::uint32_t, IdHash, IdEq>;

  std::unique_ptr<Texts> texts_;
  std::vector<Shard> shards_;
};

enum class RecordKind : std::uint8_t { Iri, BlankNode, Literal, Triple };

// Five words: kind with the literal's flags, then the payload.
struct TermRecord {
  RecordKind kind = RecordKind::Iri;
  std::uint8_t has_language = 0;
  std::uint8_t direction = 2;  // 0 ltr, 1 rtl, 2 none
  std::uint32_t text = 0;      // IRI text, blank label or lexical form; triple index
  std::uint32_t language = 0;  // string id of the language tag
  std::uint32_t datatype = 0;  // LocalTermId of the datatype IRI
  std::uint32_t spare = 0;

  friend bool operator==(const TermRecord&, const TermRecord&) = default;
  template <class H>
  friend H AbslHashValue(H h, const TermRecord& r) {
    return H::combine(std::move(h), static_cast<std::uint8_t>(r.kind), r.has_language,
                      r.direction, r.text, r.language, r.datatype);
  }
};

struct TripleIds {
  LocalTermId s, p, o;
  friend bool operator==(const TripleIds&, const TripleIds&) = default;
  friend auto operator<=>(const TripleIds&, const TripleIds&) = default;
  template <class H>
  friend H AbslHashValue(H h, const TripleIds& t) {
    return H::combine(std::move(h), t.s, t.p, t.o);
  }
};

// A term read for interning on another thread: its texts copied to an arena and hashed, the
// datatype the one its record names (rdf:langString or rdf:dirLangString for a language tag,
// xsd:string where none is given). A triple term keeps only its type.
struct PreparedTerm {
  rdf::TermType type = rdf::TermType::Iri;
  std::uint8_t direction = 2;
  HashedText value, language, datatype;

  static PreparedTerm of(const rdf::Term& term, TextArena& arena);
};

// Every RDF term once; record k is LocalTermId k. Nothing is ever removed.
class TermTable {
 public:
  TermTable();

  // Room for `more` terms besides those held, `literals` of them literals or triple terms, so
  // that interning many terms at once moves no table.
  void reserve(std::size_t more, std::size_t literals);

  EngineResultOf<LocalTermId> intern_iri(std::string_view iri);
  // The blank node `label` of the given scope; the model's own label is "{scope}:b{n}".
  EngineResultOf<LocalTermId> intern_blank(std::uint32_t scope, std::string_view label);
  EngineResultOf<LocalTermId> intern_literal(std::string_view lexical, std::string_view language,
                                             rdf::Direction direction, std::string_view datatype);
  EngineResultOf<LocalTermId> intern_term(const rdf::Term& term, std::uint32_t scope);
  // As intern_term of the term prepared, but a triple term.
  EngineResultOf<LocalTermId> intern_prepared(const PreparedTerm& term, std::uint32_t scope);
  // Interns the terms of the parts in order (none a triple term) as intern_prepared would one
  // after another, the same ids on any number of threads: on up to `threads`, each text is
  // matched with one held or with its first place among the terms, and each literal likewise;
  // then the ids are given in order, and the new entries indexed shard by shard. Each term's
  // id is written to `ids`; a blank node's value is replaced by its label in the model. A
  // failure leaves the table unusable (the model it belongs to is dropped).
  EngineResultOf<void> intern_batch(std::span<const std::span<PreparedTerm>> parts,
                                    std::uint32_t scope,
                                    std::size_t threads, util::CancelFlag* cancel,
                                    std::vector<LocalTermId>& ids);
  // The triple term of three terms the table holds (the predicate an IRI).
  EngineResultOf<LocalTermId> intern_triple(LocalTermId s, LocalTermId p, LocalTermId o);

  // The id of a term the table holds (a blank node by its exported label "0_b5").
  std::optional<LocalTermId> find_term(const rdf::Term& term) const;
  std::optional<LocalTermId> find_iri(std::string_view iri) const;

  std::size_t size() const { return records_.size(); }
  const TermRecord& record(LocalTermId id) const { return records_[id]; }
  RecordKind kind(LocalTermId id) const { return records_[id].kind; }
  bool is_iri(LocalTermId id) const { return kind(id) == RecordKind::Iri; }
  bool is_blank(LocalTermId id) const { return kind(id) == RecordKind::BlankNode; }
  bool is_literal(LocalTermId id) const { return kind(id) == RecordKind::Literal; }
  // The string form: IRI text, the model's blank label, or the lexical form; none for a
  // triple term.
  std::optional<std::string_view> text(LocalTermId id) const;
  // The language tag of a language-tagged literal.
  std::optional<std::string_view> language_of(LocalTermId id) const;
  const TripleIds& triple_of(LocalTermId id) const { return triples_[records_[id].text]; }
  // The triple term (s, p, o), if the table holds it.
  std::optional<LocalTermId> find_triple(LocalTermId s, LocalTermId p, LocalTermId o) const;
  bool has_triple_terms() const { return !triples_.empty(); }

  rdf::Term to_rdf_term(LocalTermId id) const;
  const Interner& strings() const { return strings_; }
  // Bytes held by the table, for the model's memory ceiling.
  std::uint64_t memory_bytes() const;

 private:
  EngineResultOf<LocalTermId> add_record(const TermRecord& record);
  EngineResultOf<LocalTermId> intern_iri(HashedText iri);
  EngineResultOf<LocalTermId> intern_literal(HashedText lexical, HashedText language,
                                             std::uint8_t direction, HashedText datatype);
  EngineResultOf<LocalTermId> node_term(std::uint32_t string_id, RecordKind kind);

  Interner strings_;
  std::vector<TermRecord> records_;
  std::vector<LocalTermId> iri_index_;    // by string id
  std::vector<LocalTermId> blank_index_;  // by string id
  std::vector<TripleIds> triples_;
  util::HashMap<TripleIds, std::uint32_t> triple_index_;
  // The records of literals and triple terms, in shards by hash (as the strings).
  using RecordShard = util::HashMap<TermRecord, LocalTermId>;
  static std::size_t record_shard(const TermRecord& record) {
    return Interner::shard_of(absl::Hash<TermRecord>{}(record));
  }
  std::optional<LocalTermId> find_record(const TermRecord& record) const;
  void index_record(const TermRecord& record, LocalTermId id) {
    record_index_[record_shard(record)].emplace(record, id);
  }
  // The label "{scope}:b{n}" of the blank node `label` of a scope.
  std::string blank_label(std::uint32_t scope, std::string_view label);

  std::vector<RecordShard> record_index_ = std::vector<RecordShard>(Interner::SHARDS);
  util::HashMap<std::string, std::uint32_t> blank_keys_;
  LocalTermId xsd_string_ = NONE_ID, lang_string_ = NONE_ID, dir_lang_string_ = NONE_ID;
};

// An immutable set of triples in the orders (s, p, o), (p, o, s) and (o, s, p).
class ModelGraph {
 public:
  ModelGraph() = default;
  // Sorts the orders on up to `threads` threads: the same graph on any number.
  static ModelGraph from_triples(std::vector<TripleIds> triples,
                                 std::size_t threads = util::usable_cpus());
  // As above; nothing once `cancel` is set.
  static std::optional<ModelGraph> from_triples(std::vector<TripleIds> triples,
                                                std::size_t threads, util::CancelFlag* cancel);

  std::size_t size() const { return spo_.size(); }
  std::span<const TripleIds> spo() const { return spo_; }
  // Stored rotated: pos holds (p, o, s) as (s=p, p=o, o=s); osp holds (o, s, p).
  std::span<const TripleIds> with_subject(LocalTermId s) const;
  std::span<const TripleIds> with_subject_predicate(LocalTermId s, LocalTermId p) const;
  // Rotated (p, o, s) entries.
  std::span<const TripleIds> with_predicate(LocalTermId p) const;
  std::span<const TripleIds> with_predicate_object(LocalTermId p, LocalTermId o) const;
  // Rotated (o, s, p) entries.
  std::span<const TripleIds> with_object(LocalTermId o) const;
  bool contains(LocalTermId s, LocalTermId p, LocalTermId o) const;

  // Objects of (s, p), ascending; subjects of (p, o), ascending.
  void objects(LocalTermId s, LocalTermId p, std::vector<LocalTermId>& out) const;
  void subjects(LocalTermId p, LocalTermId o, std::vector<LocalTermId>& out) const;
  std::optional<LocalTermId> first_object(LocalTermId s, LocalTermId p) const;
  std::uint64_t memory_bytes() const { return 3 * spo_.size() * sizeof(TripleIds); }

 private:
  std::vector<TripleIds> spo_, pos_, osp_;
};

// Sorts ascending and removes repeats.
void sort_unique(std::vector<LocalTermId>& ids);
// As above, for lists that may be long (the focus nodes of a shape): false once a step of
// `cancel` found the flag set.
bool sort_unique(std::vector<LocalTermId>& ids, util::CancelCheck& cancel);

}  // namespace quarn::shacl::adapted
