// TermTable::intern_batch: many terms interned at once on several threads, with the ids that
// interning them one after another gives.

#include "shacl/adapted/model.h"
#include "util/checked_loops.h"
#include "util/hash_tables.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::adapted {
namespace {

// Where a text or a literal of the batch stands: below NEW, the id the table held it under;
// from NEW on, NEW + the place of its first occurrence in the batch.
constexpr std::uint64_t NEW = std::uint64_t{1} << 32;
constexpr std::uint64_t NONE = ~std::uint64_t{0};

// The texts of a term, by place: its value (or blank label), language tag and datatype.
constexpr std::size_t TEXTS = 3;

// Terms matched by each worker at least: a smaller batch is matched on the calling thread.
constexpr std::size_t WORKER_TERMS = std::size_t{1} << 12;

struct TextHash {
  std::size_t operator()(const HashedText& text) const { return text.hash; }
};
struct TextEq {
  bool operator()(const HashedText& a, const HashedText& b) const { return a.text == b.text; }
};

// A literal by where its texts stand.
struct LiteralKey {
  std::uint64_t lexical, language, datatype;
  std::uint8_t direction;
  friend bool operator==(const LiteralKey&, const LiteralKey&) = default;
  template <class H>
  friend H AbslHashValue(H h, const LiteralKey& k) {
    return H::combine(std::move(h), k.lexical, k.language, k.datatype, k.direction);
  }
};

}  // namespace

EngineResultOf<void> TermTable::intern_batch(std::span<const std::span<PreparedTerm>> parts,
                                             std::uint32_t scope, std::size_t threads,
                                             util::CancelFlag* cancel,
                                             std::vector<LocalTermId>& ids) {
  std::vector<PreparedTerm*> terms;
  for (std::span<PreparedTerm> part : parts) {
    for (PreparedTerm& term : part) terms.push_back(&term);
  }
  const std::size_t n = terms.size();
  // Blank nodes get their labels in order, as one after another they would.
  TextArena labels;
  for (PreparedTerm* term : terms) {
    if (term->type == rdf::TermType::BlankNode) {
      term->value = Interner::hashed(labels.add(blank_label(scope, term->value.text)));
    }
  }
  auto text_at = [&](std::size_t e) -> const HashedText* {
    const PreparedTerm& term = *terms[e / TEXTS];
    switch (e % TEXTS) {
      case 0: return &term.value;
      case 1: return term.type == rdf::TermType::Literal && !term.language.text.empty()
                         ? &term.language
                         : nullptr;
      default: return term.type == rdf::TermType::Literal ? &term.datatype : nullptr;
    }
  };
  // The record held of a literal whose texts are all held.
  auto held_literal = [&](const LiteralKey& key) -> std::optional<LocalTermId> {
    bool new_text = key.lexical >= NEW || key.datatype >= NEW ||
                    (key.language != NONE && key.language >= NEW);
    if (new_text || key.datatype >= iri_index_.size() || iri_index_[key.datatype] == NONE_ID) {
      return std::nullopt;
    }
    TermRecord record;
    record.kind = RecordKind::Literal;
    record.text = static_cast<std::uint32_t>(key.lexical);
    if (key.language != NONE) {
      record.has_language = 1;
      record.language = static_cast<std::uint32_t>(key.language);
      record.direction = key.direction;
    }
    record.datatype = iri_index_[key.datatype];
    return find_record(record);
  };
  const std::size_t workers =
      util::threads_worth(n, WORKER_TERMS, std::min(threads, Interner::SHARDS));
  // The places of the texts, then of the literals, that each worker matches: by chunk of the
  // terms, so that a worker reads its own in order.
  std::vector<std::vector<std::uint32_t>> mine(workers * workers);
  auto sort_out = [&](auto worker_of) {
    return util::run_parallel_tasks(workers, workers, cancel, [&](std::size_t c, util::TaskSlot) {
      for (std::size_t w = 0; w < workers; ++w) mine[c * workers + w].clear();
      for (std::size_t t = n * c / workers; t < n * (c + 1) / workers; ++t) worker_of(t, c);
      return true;
    });
  };
  auto count_mine = [&](std::size_t w) {
    std::size_t count = 0;
    for (std::size_t c = 0; c < workers; ++c) count += mine[c * workers + w].size();
    return count;
  };
  // f for each place of worker w's; false once a step of `check` found the flag set.
  auto for_mine = [&](std::size_t w, util::CancelCheck& check, auto f) {
    for (std::size_t c = 0; c < workers; ++c) {
      const std::vector<std::uint32_t>& places = mine[c * workers + w];
      if (!util::for_each_checked(0, places.size(), check,
                                  [&](std::size_t k) { f(places[k]); })) {
        return false;
      }
    }
    return true;
  };

  // Each text matched, shard by shard, with a string held or its first place in the batch.
  std::vector<std::uint64_t> texts(TEXTS * n, NONE);
  bool whole = sort_out([&](std::size_t t, std::size_t c) {
    for (std::size_t e = TEXTS * t; e < TEXTS * (t + 1); ++e) {
      if (const HashedText* text = text_at(e)) {
        mine[c * workers + Interner::shard_of(text->hash) % workers].push_back(
            static_cast<std::uint32_t>(e));
      }
    }
  });
  if (whole) {
    whole = util::run_parallel_tasks(workers, workers, cancel, [&](std::size_t w,
                                                                   util::TaskSlot slot) {
      util::HashMap<HashedText, std::uint32_t, TextHash, TextEq> firsts;
      firsts.reserve(count_mine(w));
      util::CancelCheck check(slot.cancel);
      return for_mine(w, check, [&](std::uint32_t e) {
        const HashedText& text = *text_at(e);
        if (auto held = strings_.find(text)) {
          texts[e] = *held;
        } else {
          texts[e] = NEW + firsts.try_emplace(text, e).first->second;
        }
      });
    });
  }
  if (!whole) return std::unexpected(EngineError::interrupted());

  // Each literal matched likewise with a record held or its first place.
  auto literal_key = [&](std::size_t t) {
    return LiteralKey{texts[TEXTS * t], texts[TEXTS * t + 1], texts[TEXTS * t + 2],
                      terms[t]->direction};
  };
  std::vector<std::uint64_t> literals(n, NONE);
  whole = sort_out([&](std::size_t t, std::size_t c) {
    if (terms[t]->type != rdf::TermType::Literal) return;
    std::size_t shard = Interner::shard_of(absl::Hash<LiteralKey>{}(literal_key(t)));
    mine[c * workers + shard % workers].push_back(static_cast<std::uint32_t>(t));
  });
  if (whole) {
    whole = util::run_parallel_tasks(workers, workers, cancel, [&](std::size_t w,
                                                                   util::TaskSlot slot) {
      util::HashMap<LiteralKey, std::uint32_t> firsts;
      firsts.reserve(count_mine(w));
      util::CancelCheck check(slot.cancel);
      return for_mine(w, check, [&](std::uint32_t t) {
        LiteralKey key = literal_key(t);
        if (auto held = held_literal(key)) {
          literals[t] = *held;
        } else {
          literals[t] = NEW + firsts.try_emplace(key, t).first->second;
        }
      });
    });
  }
  if (!whole) return std::unexpected(EngineError::interrupted());
  // The ids given in order, the new strings and records added where they first occur.
  const auto first_string = static_cast<std::uint32_t>(strings_.size());
  std::vector<std::uint32_t> new_ids(TEXTS * n);  // by the place of a first occurrence
  auto string_id = [&](std::size_t e) -> EngineResultOf<std::uint32_t> {
    std::uint64_t at = texts[e];
    if (at < NEW) return static_cast<std::uint32_t>(at);
    if (at - NEW != e) return new_ids[at - NEW];
    auto id = strings_.append(*text_at(e));
    if (id) new_ids[e] = *id;
    return id;
  };
  std::vector<std::pair<TermRecord, LocalTermId>> new_records;
  new_records.reserve(n);
  ids.resize(n);
  for (std::size_t t = 0; t < n; ++t) {
    const PreparedTerm& term = *terms[t];
    auto value = string_id(TEXTS * t);
    if (!value) return std::unexpected(value.error());
    if (term.type != rdf::TermType::Literal) {
      auto id = node_term(*value, term.type == rdf::TermType::Iri ? RecordKind::Iri
                                                                   : RecordKind::BlankNode);
      if (!id) return std::unexpected(id.error());
      ids[t] = *id;
      continue;
    }
    TermRecord record;
    record.kind = RecordKind::Literal;
    record.text = *value;
    if (texts[TEXTS * t + 1] != NONE) {
      auto language = string_id(TEXTS * t + 1);
      if (!language) return std::unexpected(language.error());
      record.has_language = 1;
      record.language = *language;
      record.direction = term.direction;
    }
    auto datatype = string_id(TEXTS * t + 2);
    if (!datatype) return std::unexpected(datatype.error());
    auto datatype_id = node_term(*datatype, RecordKind::Iri);
    if (!datatype_id) return std::unexpected(datatype_id.error());
    record.datatype = *datatype_id;
    std::uint64_t at = literals[t];
    if (at < NEW) {
      ids[t] = static_cast<LocalTermId>(at);
    } else if (at - NEW != t) {
      ids[t] = ids[at - NEW];
    } else {
      auto id = add_record(record);
      if (!id) return std::unexpected(id.error());
      new_records.emplace_back(record, *id);
      ids[t] = *id;
    }
  }

  // The new entries indexed, each worker filling shards of its own.
  whole = strings_.adopt_from(first_string, threads, cancel) &&
          util::run_parallel_tasks(workers, workers, cancel, [&](std::size_t w,
                                                                 util::TaskSlot slot) {
            util::CancelCheck check(slot.cancel);
            return util::for_each_checked(0, new_records.size(), check, [&](std::size_t r) {
              const auto& [record, id] = new_records[r];
              std::size_t shard = record_shard(record);
              if (shard % workers == w) record_index_[shard].emplace(record, id);
            });
          });
  if (!whole) return std::unexpected(EngineError::interrupted());
  return {};
}

}  // namespace quarn::shacl::adapted
