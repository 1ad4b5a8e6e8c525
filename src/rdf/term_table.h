#pragma once
// TermTable: distinct terms, each kept once as a compact record (a type byte, the text and, for
// a literal, its language tag or the place of its datatype in a short list) in blocks that are
// only ever appended to, so that a term costs little more than its text, growing the table
// never copies what it holds, and dropping it frees a few blocks rather than each term's text.
// The records are found through a PartedIndex, whose growth rehashes only a small part of them
// at once, from bits of their hashes it keeps; a failed allocation leaves the table as it was.
// Triple terms are rare (the terms of an answer, the terms a query computes) and are kept whole.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/term.h"
#include "rdf/term_view.h"
#include "util/hash_tables.h"
#include "util/parted_index.h"

namespace quarn::rdf {

class TermTable {
 public:
  TermTable() = default;
  TermTable(const TermTable&) = delete;
  TermTable& operator=(const TermTable&) = delete;

  // The place of a term, which is added when it is new; places count from 0.
  std::uint32_t place(const Term& term) { return place(TermView::of(term)); }
  std::uint32_t place(const TermView& term);
  // The place of a term the table holds; nothing for one it lacks (which is not added).
  std::optional<std::uint32_t> find(const TermView& term);
  Term term(std::uint32_t place) const;
  // The parts of the term at `place`, valid until the next term is added.
  TermView view(std::uint32_t place) const;
  std::size_t size() const { return starts_.size(); }
  // Drops what adding needs (the index of records) once the last term is in.
  void seal();

 private:
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;

  // The record of a term in `scratch_`.
  void encode(const TermView& term);
  std::string_view record(std::uint32_t place) const;
  // Appends a record to the blocks; its start.
  std::uint64_t append(std::string_view bytes);

  struct RecordHash {
    using is_transparent = void;
    const TermTable* owner;
    std::size_t operator()(std::string_view bytes) const;
    std::size_t operator()(std::uint64_t place) const {
      return (*this)(owner->record(static_cast<std::uint32_t>(place)));
    }
  };
  struct RecordEq {
    using is_transparent = void;
    const TermTable* owner;
    std::string_view view(std::string_view bytes) const { return bytes; }
    std::string_view view(std::uint64_t place) const {
      return owner->record(static_cast<std::uint32_t>(place));
    }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return view(a) == view(b); }
  };

  // Records: a block index in the top 32 bits of a start, the offset in the low 32; the
  // length is the first four bytes of the record.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = BLOCK;  // bytes used in the last block
  std::deque<std::uint64_t> starts_;
  std::optional<util::PartedIndex<RecordHash, RecordEq>> index_{std::in_place, RecordHash{this},
                                                                 RecordEq{this}};
  std::vector<std::string> datatypes_;
  util::HashMap<std::string, std::uint32_t> datatype_places_;
  std::uint32_t last_datatype_ = 0;  // the place of the datatype last encoded, if any
  std::vector<Term> triples_;
  util::HashMap<Term, std::uint32_t, TermHash> triple_places_;
  std::string scratch_;
  std::string datatype_;
};

}  // namespace quarn::rdf
