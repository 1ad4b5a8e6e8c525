/*
 * Builds, refills, compares and hashes RDF terms. IRIs and blank nodes use only the text value,
 * literals add a datatype and perhaps a language and direction, and triple terms hold a shared
 * pointer instead. The factories and the assign methods leave unused fields empty; equality and
 * ordering rely on this, since for anything but a triple term they compare all the text fields
 * whatever the kind.
 */
#include "rdf/term.h"

#include <tuple>

#include "rdf/vocab.h"
#include "util/hash.h"

namespace quarn::rdf {

Term::Term() = default;

Term Term::iri(std::string iri) {
  Term t;
  t.type_ = TermType::Iri;
  t.value_ = std::move(iri);
  return t;
}

Term Term::blank_node(std::string label) {
  Term t;
  t.type_ = TermType::BlankNode;
  t.value_ = std::move(label);
  return t;
}

Term Term::literal(std::string lexical) {
  return typed_literal(std::move(lexical), std::string(ns::XSD_STRING));
}

Term Term::typed_literal(std::string lexical, std::string datatype) {
  Term t;
  t.type_ = TermType::Literal;
  t.value_ = std::move(lexical);
  t.datatype_ = std::move(datatype);
  return t;
}

Term Term::lang_literal(std::string lexical, std::string language, Direction direction) {
  Term t;
  t.type_ = TermType::Literal;
  t.value_ = std::move(lexical);
  t.language_ = std::move(language);
  t.direction_ = direction;
  t.datatype_ =
      std::string(direction == Direction::None ? ns::RDF_LANG_STRING : ns::RDF_DIR_LANG_STRING);
  return t;
}

Term Term::triple(Term subject, Term predicate, Term object) {
  Term t;
  t.type_ = TermType::Triple;
  // Copies of the term share this one const Triple, so copying a nested term does not copy its
  // components.
  t.triple_ = std::make_shared<const Triple>(
      Triple{std::move(subject), std::move(predicate), std::move(object)});
  return t;
}

namespace {

// Copies `text` into `to`, keeping its buffer unless that is far larger than the text: a term
// filled again and again then holds about what its latest text needs, not the longest text it
// ever held.
void assign_text(std::string& to, std::string_view text) {
  // For a 10-byte text the limit is 84: a buffer of 80 is reused, one of 200 is replaced. The 64
  // spares short texts from needless reallocation.
  if (to.capacity() > 2 * text.size() + 64)
    std::string(text).swap(to);
  else
    to.assign(text);
}

}  // namespace

void Term::assign_node(TermType type, std::string_view text) {
  type_ = type;
  direction_ = Direction::None;
  assign_text(value_, text);
  datatype_.clear();
  language_.clear();
  triple_.reset();
}

void Term::assign_typed_literal(std::string_view lexical, std::string_view datatype) {
  type_ = TermType::Literal;
  direction_ = Direction::None;
  assign_text(value_, lexical);
  assign_text(datatype_, datatype);
  language_.clear();
  triple_.reset();
}

bool Term::is_simple_literal() const {
  return type_ == TermType::Literal && datatype_ == ns::XSD_STRING;
}

bool operator==(const Term& a, const Term& b) {
  if (a.type_ != b.type_) return false;
  // Copies of one triple term share the pointer, which saves walking the nested components.
  if (a.type_ == TermType::Triple) return a.triple_ == b.triple_ || *a.triple_ == *b.triple_;
  return a.value_ == b.value_ && a.datatype_ == b.datatype_ && a.language_ == b.language_ &&
         a.direction_ == b.direction_;
}

std::strong_ordering operator<=>(const Term& a, const Term& b) {
  if (auto c = a.type_ <=> b.type_; c != 0) return c;
  if (a.type_ == TermType::Triple) return *a.triple_ <=> *b.triple_;
  return std::tie(a.value_, a.datatype_, a.language_, a.direction_) <=>
         std::tie(b.value_, b.datatype_, b.language_, b.direction_);
}

std::size_t Term::hash() const {
  if (type_ == TermType::Triple) {
    std::uint64_t h = util::mix64(0x7472697000000000ull);
    // The running value feeds each step, so the order of the components affects the hash.
    for (const Term* t : {&triple_->subject, &triple_->predicate, &triple_->object})
      h = util::mix64(h ^ t->hash()) + 0x9E3779B97F4A7C15ull;
    return h;
  }
  std::uint64_t h = util::hash_bytes(value_);
  // Puts the type in the top bits, so an IRI and a blank node with the same text get different
  // hashes.
  h ^= static_cast<std::uint64_t>(type_) << 60;
  if (type_ == TermType::Literal) {
    h = util::mix64(h ^ util::hash_bytes(datatype_));
    if (!language_.empty()) h = util::mix64(h ^ util::hash_bytes(language_));
    h ^= static_cast<std::uint64_t>(direction_);
  }
  return h;
}

std::strong_ordering operator<=>(const Quad& a, const Quad& b) {
  // The graph name comes first, which groups quads by graph; an empty optional sorts before any
  // value, so the default graph leads.
  return std::tie(a.graph_name, a.subject, a.predicate, a.object) <=>
         std::tie(b.graph_name, b.subject, b.predicate, b.object);
}

}  // namespace quarn::rdf
