#pragma once
// Dictionary: the term dictionary of the in-memory store. Every IRI, blank node, literal and
// triple term that is not encoded in its id gets a dense number per kind, in the order in
// which it was first interned. Entries are never changed; the entries made since a mark can be
// forgotten (those of an aborted commit scope), which frees their numbers for the next terms.
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/term_id.h"
#include "rdf/term.h"
#include "store/storage_error.h"
#include "store/memory/text_table.h"
#include "util/hash_tables.h"

namespace quarn::store {

class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // The id of a term, creating entries as needed (components of a triple term first).
  core::TermId intern(const rdf::Term& term);
  core::TermId intern_iri(std::string_view iri);
  core::TermId intern_blank_node(std::string_view label);
  core::TermId intern_literal(const rdf::Term& literal);

  // The id of a term, or nothing when it (or a component of a triple term) has no entry.
  std::optional<core::TermId> lookup(const rdf::Term& term) const;

  // The term of an id; nothing when the id names no term; Corruption for a stored triple
  // term whose subject is not a node or whose predicate is not an IRI.
  StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const;

  // The sizes of the tables at a moment.
  struct Mark {
    std::uint64_t iris, blank_nodes, literals, datatypes, triple_terms;
  };
  Mark mark() const;
  // Forgets every entry made since `mark`, which the caller guarantees no stored quad and no
  // id held anywhere refers to; allocates nothing.
  void truncate(const Mark& mark) noexcept;

  // Entries of the four dictionary kinds together, and of one kind (0 for other kinds).
  std::uint64_t term_count() const;
  std::uint64_t kind_count(core::TermKind kind) const;

  void debug_print(std::ostream& out) const;

 private:
  using Triple = std::array<std::uint64_t, 3>;
  struct TripleHash {
    std::size_t operator()(const Triple& t) const;
  };

  // The byte key of a literal that no inline encoding accepts: its form, then its language
  // tag and direction or the number of its datatype in `datatypes_`, then its lexical form.
  static void write_literal_key(std::string& key, const rdf::Term& literal,
                                std::uint64_t datatype);
  rdf::Term literal_from_key(std::string_view key) const;

  TextTable iris_;
  TextTable blank_nodes_;
  TextTable literals_;
  TextTable datatypes_;  // datatype IRIs that literal keys refer to by number
  std::vector<Triple> triple_terms_;
  util::HashMap<Triple, std::uint64_t, TripleHash> triple_term_index_;
};

}  // namespace quarn::store
