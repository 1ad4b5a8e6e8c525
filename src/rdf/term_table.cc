/*
 * Stores each distinct term once as a compact byte record and identifies it by a 32-bit place.
 * Adding and looking up both encode the term into the shared scratch_ buffer and search index_ by
 * those bytes; a new record is then copied into a block and its position noted in starts_. Reading
 * goes the other way, from place to start to record to decoded view. Datatypes and triple terms
 * sit in side lists that records refer to by position. Sealing drops the lookup structures, so all
 * adding and finding must come before it.
 */
#include "rdf/term_table.h"

#include <cstring>

#include <absl/hash/hash.h>

#include "rdf/vocab.h"
#include "util/hash_tables.h"

namespace quarn::rdf {
namespace {

// The type byte: the term type in bits 0–1, the base direction in bits 2–3, bit 4 for a
// literal with a language tag.
constexpr std::uint8_t LANGUAGE = 0x10;

void put_u32(std::string& out, std::uint32_t n) { out.append(reinterpret_cast<const char*>(&n), 4); }

// Copies instead of casting the pointer, because the number follows a one-byte type and may be
// unaligned.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t n;
  std::memcpy(&n, bytes.data() + at, 4);
  return n;
}

}  // namespace

std::size_t TermTable::RecordHash::operator()(std::string_view bytes) const {
  return absl::Hash<std::string_view>{}(bytes);
}

// Equal terms must give equal bytes, since the index compares records only. For example, "chat"@fr
// becomes the type byte 0x12, the tag length 2 in four bytes, then "fr" and "chat", 11 bytes in
// all. The length keeps the tag and the text apart, and the datatype is left out because the
// direction implies it.
void TermTable::encode(const TermView& term) {
  scratch_.clear();
  std::uint8_t type = static_cast<std::uint8_t>(term.type) |
                      static_cast<std::uint8_t>(static_cast<std::uint8_t>(term.direction) << 2);
  if (term.type == TermType::Triple) {
    scratch_.push_back(static_cast<char>(type));
    put_u32(scratch_, util::listed_place(triple_places_, triples_, *term.whole));
    return;
  }
  if (term.type == TermType::Literal && !term.language.empty()) {
    scratch_.push_back(static_cast<char>(type | LANGUAGE));
    put_u32(scratch_, static_cast<std::uint32_t>(term.language.size()));
    scratch_ += term.language;
  } else if (term.type == TermType::Literal) {
    scratch_.push_back(static_cast<char>(type));
    // Literals in a row mostly share their datatype: the last one's place is kept.
    if (last_datatype_ >= datatypes_.size() || datatypes_[last_datatype_] != term.datatype) {
      datatype_.assign(term.datatype);  // the map takes a std::string to look up
      last_datatype_ = util::listed_place(datatype_places_, datatypes_, datatype_);
    }
    put_u32(scratch_, last_datatype_);
  } else {
    scratch_.push_back(static_cast<char>(type));
  }
  scratch_ += term.value;
}

std::uint64_t TermTable::append(std::string_view bytes) {
  const std::size_t need = 4 + bytes.size();
  if (used_ + need > BLOCK || blocks_.empty()) {
    // Not zeroed: a small answer touches only the first pages of its block.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(BLOCK, need)));
    used_ = 0;
  }
  // Blocks are never resized or moved, so views into earlier records stay valid as the table
  // grows.
  char* at = blocks_.back().get() + used_;
  const auto length = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(at, &length, 4);
  std::memcpy(at + 4, bytes.data(), bytes.size());
  // The block number goes in the high 32 bits and the offset in the low 32: offset 100 in the
  // third block gives (2 << 32) | 100.
  const std::uint64_t start = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | used_;
  used_ += need;
  // A record larger than a block fills a block of its own.
  if (need > BLOCK) used_ = BLOCK;
  return start;
}

std::string_view TermTable::record(std::uint32_t place) const {
  const std::uint64_t start = starts_[place];
  const char* at = blocks_[start >> 32].get() + (start & 0xFFFFFFFFu);
  std::uint32_t length;
  std::memcpy(&length, at, 4);
  return {at + 4, length};
}

std::uint32_t TermTable::place(const TermView& term) {
  encode(term);
  const std::string_view bytes(scratch_);
  const std::size_t hash = RecordHash{this}(bytes);
  if (auto found = index_->find(bytes, hash)) return static_cast<std::uint32_t>(*found);
  // Places count up from 0 and double as indexes into starts_.
  const auto place = static_cast<std::uint32_t>(starts_.size());
  starts_.push_back(append(bytes));
  try {
    index_->insert(place, hash);
  } catch (...) {
    // Unindexed, the record would be added again under a second place.
    starts_.pop_back();
    throw;
  }
  return place;
}

// Adds no record for an unknown term, but overwrites scratch_, so it cannot be const.
std::optional<std::uint32_t> TermTable::find(const TermView& term) {
  encode(term);
  const std::string_view bytes(scratch_);
  if (auto found = index_->find(bytes, RecordHash{this}(bytes))) return static_cast<std::uint32_t>(*found);
  return std::nullopt;
}

TermView TermTable::view(std::uint32_t place) const {
  std::string_view bytes = record(place);
  const auto type = static_cast<std::uint8_t>(bytes[0]);
  TermView view;
  view.type = static_cast<TermType>(type & 3);
  view.direction = static_cast<Direction>((type >> 2) & 3);
  switch (view.type) {
    case TermType::Iri:
    case TermType::BlankNode:
      view.value = bytes.substr(1);
      return view;
    case TermType::Triple:
      view.whole = &triples_[get_u32(bytes, 1)];
      return view;
    case TermType::Literal:
      break;
  }
  // With the LANGUAGE bit set this is the length of the tag; otherwise it is the position in
  // datatypes_.
  const std::uint32_t n = get_u32(bytes, 1);
  if (type & LANGUAGE) {
    view.language = bytes.substr(5, n);
    view.value = bytes.substr(5 + n);
    view.datatype = view.direction == Direction::None ? ns::RDF_LANG_STRING : ns::RDF_DIR_LANG_STRING;
  } else {
    view.value = bytes.substr(5);
    view.datatype = datatypes_[n];
  }
  return view;
}

Term TermTable::term(std::uint32_t place) const {
  const TermView view = this->view(place);
  switch (view.type) {
    case TermType::Iri:
      return Term::iri(std::string(view.value));
    case TermType::BlankNode:
      return Term::blank_node(std::string(view.value));
    case TermType::Triple:
      // Returns a copy that shares the nested triple; the other kinds get strings of their own,
      // independent of the blocks.
      return *view.whole;
    case TermType::Literal:
      break;
  }
  if (!view.language.empty()) {
    return Term::lang_literal(std::string(view.value), std::string(view.language), view.direction);
  }
  return Term::typed_literal(std::string(view.value), std::string(view.datatype));
}

// view and term still work afterwards, as they read only starts_, blocks_ and the two side lists.
void TermTable::seal() {
  index_.reset();
  datatype_places_ = {};
  triple_places_ = {};
  scratch_ = {};
  datatype_ = {};
}

}  // namespace quarn::rdf
