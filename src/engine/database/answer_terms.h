#pragma once
// AnswerTerms: the distinct terms of one answer, each kept once as a compact record (a type
// byte, the text and, for a literal, its language tag or the place of its datatype in a short
// list) in blocks that are only ever appended to, so that a term costs little more than its
// text and growing the table never copies what it holds. Triple terms are rare in answers and
// are kept whole.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "rdf/term.h"

namespace quarn::engine {

class AnswerTerms {
 public:
  AnswerTerms() = default;
  AnswerTerms(const AnswerTerms&) = delete;
  AnswerTerms& operator=(const AnswerTerms&) = delete;

  // The place of a term, which is added when it is new; places count from 0.
  std::uint32_t place(const rdf::Term& term);
  rdf::Term term(std::uint32_t place) const;
  std::size_t size() const { return starts_.size(); }
  // Drops what adding needs (the index of records) once the last term is in.
  void seal();

 private:
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;

  // The record of a term in `scratch_`.
  void encode(const rdf::Term& term);
  std::string_view record(std::uint32_t place) const;
  // Appends a record to the blocks; its start.
  std::uint64_t append(std::string_view bytes);

  struct RecordHash {
    using is_transparent = void;
    const AnswerTerms* owner;
    std::size_t operator()(std::string_view bytes) const;
    std::size_t operator()(std::uint32_t place) const { return (*this)(owner->record(place)); }
  };
  struct RecordEq {
    using is_transparent = void;
    const AnswerTerms* owner;
    std::string_view view(std::string_view bytes) const { return bytes; }
    std::string_view view(std::uint32_t place) const { return owner->record(place); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return view(a) == view(b); }
  };

  // Records: a block index in the top 32 bits of a start, the offset in the low 32; the
  // length is the first four bytes of the record.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = BLOCK;  // bytes used in the last block
  std::deque<std::uint64_t> starts_;
  absl::flat_hash_set<std::uint32_t, RecordHash, RecordEq> index_{0, RecordHash{this},
                                                                  RecordEq{this}};
  std::vector<std::string> datatypes_;
  absl::flat_hash_map<std::string, std::uint32_t> datatype_places_;
  std::vector<rdf::Term> triples_;
  absl::flat_hash_map<rdf::Term, std::uint32_t, rdf::TermHash> triple_places_;
  std::string scratch_;
};

}  // namespace quarn::engine
