/*
 * Turns RDF terms into TermIds and back. A term is first offered to the encodings that need no
 * entry, the vocabulary for IRIs and the inline forms for literals; otherwise it goes into the
 * table of its kind, and its position there becomes the payload of its id. Literals are stored as
 * byte keys that name a datatype by number, and triple terms as three raw ids, so parts are
 * interned before the entry that refers to them. lookup takes the path of intern without adding
 * anything, and decode runs it backwards. truncate cuts the tables back to the sizes an earlier
 * mark recorded.
 */
#include "store/memory/dictionary.h"

#include "core/inline.h"
#include "core/well_known.h"
#include "rdf/ntriples.h"
#include "util/hash.h"
#include "util/hash_tables.h"
#include "util/thread_object.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;

// The first byte of a literal key. The base direction is folded into it, so it takes no byte of
// its own.
enum LiteralForm : char { Simple = 0, Typed = 1, Lang = 2, LangLtr = 3, LangRtl = 4 };

// Tells whether the key needs a datatype number. It must agree with the branches of
// write_literal_key, which writes the number in its last branch.
bool is_typed(const rdf::Term& literal) {
  return !literal.has_language() && !literal.is_simple_literal();
}

// Seven bits a byte, lowest group first, with the high bit set on each byte but the last: 300
// becomes 0xAC 0x02.
void write_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Consumes the number from the front of `in`, leaving what follows it: 0xAC gives 44, then 0x02
// shifted by 7 adds 256, which makes 300. Input that ends early yields the bits read so far.
std::uint64_t read_varint(std::string_view& in) {
  std::uint64_t v = 0;
  for (unsigned shift = 0; !in.empty(); shift += 7) {
    auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    v |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) break;
  }
  return v;
}

// One reusable key buffer per thread: readers may look literals up concurrently.
std::string& key_buffer() {
  static util::ThreadObject<std::string> buffers;
  std::string& buffer = buffers.get();
  // Callers on one thread share this string, so a key must be used up before the next call here
  // overwrites it.
  buffer.clear();
  return buffer;
}

}  // namespace

// Distinct literals must get distinct keys, since the key is what the table compares. "chat"
// tagged fr becomes the bytes 2, 2, "fr", "chat". The lexical form comes last and so needs no
// length.
void Dictionary::write_literal_key(std::string& key, const rdf::Term& literal,
                                   std::uint64_t datatype) {
  if (literal.has_language()) {
    LiteralForm form = literal.direction() == rdf::Direction::Ltr   ? LangLtr
                       : literal.direction() == rdf::Direction::Rtl ? LangRtl
                                                                    : Lang;
    key.push_back(form);
    // Without the length, "na" tagged e and "a" tagged en would both end in the bytes "ena".
    write_varint(key, literal.language().size());
    key += literal.language();
  } else if (literal.is_simple_literal()) {
    key.push_back(Simple);
  } else {
    key.push_back(Typed);
    write_varint(key, datatype);
  }
  key += literal.value();
}

// Needs a key made by write_literal_key, which has at least its form byte. Each read shortens the
// view, so what remains at the end is the lexical form.
rdf::Term Dictionary::literal_from_key(std::string_view key) const {
  auto form = static_cast<LiteralForm>(key.front());
  key.remove_prefix(1);
  switch (form) {
    case Simple: return rdf::Term::literal(std::string(key));
    case Typed: {
      std::uint64_t datatype = read_varint(key);
      return rdf::Term::typed_literal(std::string(key), std::string(datatypes_.at(datatype)));
    }
    default: {
      std::uint64_t length = read_varint(key);
      std::string language(key.substr(0, length));
      key.remove_prefix(length);
      rdf::Direction direction = form == LangLtr   ? rdf::Direction::Ltr
                                 : form == LangRtl ? rdf::Direction::Rtl
                                                   : rdf::Direction::None;
      return rdf::Term::lang_literal(std::string(key), std::move(language), direction);
    }
  }
}

// A vocabulary IRI keeps its fixed id and never enters iris_. lookup tests in the same order, so
// both give the same id.
TermId Dictionary::intern_iri(std::string_view iri) {
  if (auto id = core::vocab_id(iri)) return *id;
  return TermId::make(TermKind::Iri, iris_.intern(iri));
}

TermId Dictionary::intern_blank_node(std::string_view label) {
  return TermId::make(TermKind::BlankNode, blank_nodes_.intern(label));
}

TermId Dictionary::intern_literal(const rdf::Term& literal) {
  if (auto id = core::encode_inline(literal)) return *id;
  // The datatype needs its number before the key can be built. The 0 for other literals is a
  // filler that write_literal_key leaves out of the key.
  std::uint64_t datatype = is_typed(literal) ? datatypes_.intern(literal.datatype()) : 0;
  std::string& key = key_buffer();
  write_literal_key(key, literal, datatype);
  return TermId::make(TermKind::Literal, literals_.intern(key));
}

TermId Dictionary::intern(const rdf::Term& term) {
  switch (term.type()) {
    case rdf::TermType::Iri: return intern_iri(term.value());
    case rdf::TermType::BlankNode: return intern_blank_node(term.value());
    case rdf::TermType::Literal: return intern_literal(term);
    case rdf::TermType::Triple: break;
  }
  const rdf::Triple& triple = term.triple();
  // Braces evaluate left to right, so the subject's entries are numbered before the predicate's
  // and the object's. A nested triple term recurses and gets its own entry first.
  Triple ids{intern(triple.subject).raw(), intern(triple.predicate).raw(),
             intern(triple.object).raw()};
  // The current size is the number the new entry will have. For a triple already present nothing
  // changes, and it->second is its existing number.
  auto [it, inserted] = triple_term_index_.try_emplace(ids, triple_terms_.size());
  if (inserted) {
    try {
      triple_terms_.push_back(ids);
    } catch (...) {
      triple_term_index_.erase(it);  // no id for a term that has no entry
      throw;
    }
  }
  return TermId::make(TermKind::TripleTerm, it->second);
}

std::optional<TermId> Dictionary::lookup(const rdf::Term& term) const {
  switch (term.type()) {
    case rdf::TermType::Iri: {
      if (auto id = core::vocab_id(term.value())) return id;
      auto position = iris_.find(term.value());
      if (!position) return std::nullopt;
      return TermId::make(TermKind::Iri, *position);
    }
    case rdf::TermType::BlankNode: {
      auto position = blank_nodes_.find(term.value());
      if (!position) return std::nullopt;
      return TermId::make(TermKind::BlankNode, *position);
    }
    case rdf::TermType::Literal: {
      if (auto id = core::encode_inline(term)) return id;
      std::uint64_t datatype = 0;
      if (is_typed(term)) {
        auto number = datatypes_.find(term.datatype());
        // intern_literal numbers the datatype before storing the literal, so an unknown datatype
        // means the literal has no entry either.
        if (!number) return std::nullopt;
        datatype = *number;
      }
      std::string& key = key_buffer();
      write_literal_key(key, term, datatype);
      auto position = literals_.find(key);
      if (!position) return std::nullopt;
      return TermId::make(TermKind::Literal, *position);
    }
    case rdf::TermType::Triple: break;
  }
  const rdf::Triple& triple = term.triple();
  // A stored triple term has ids for all its parts, so the first part not found settles the
  // answer.
  auto subject = lookup(triple.subject);
  if (!subject) return std::nullopt;
  auto predicate = lookup(triple.predicate);
  if (!predicate) return std::nullopt;
  auto object = lookup(triple.object);
  if (!object) return std::nullopt;
  auto it = triple_term_index_.find(Triple{subject->raw(), predicate->raw(), object->raw()});
  if (it == triple_term_index_.end()) return std::nullopt;
  return TermId::make(TermKind::TripleTerm, it->second);
}

StorageResult<std::optional<rdf::Term>> Dictionary::decode(TermId id) const {
  using Answer = std::optional<rdf::Term>;
  // For the table kinds the payload is a position, checked against the table's size before use, so
  // an id past the end decodes to nothing.
  std::uint64_t position = id.payload();
  switch (id.kind()) {
    case TermKind::Iri:
      if (position >= iris_.size()) return Answer();
      return rdf::Term::iri(std::string(iris_.at(position)));
    case TermKind::BlankNode:
      if (position >= blank_nodes_.size()) return Answer();
      return rdf::Term::blank_node(std::string(blank_nodes_.at(position)));
    case TermKind::Literal:
      if (position >= literals_.size()) return Answer();
      return literal_from_key(literals_.at(position));
    case TermKind::Vocab: {
      auto iri = core::vocab_iri(position);
      if (!iri) return Answer();
      return rdf::Term::iri(std::string(*iri));
    }
    case TermKind::Integer:
    case TermKind::Float:
    case TermKind::DateTime:
    case TermKind::Small: return core::decode_inline(id);
    case TermKind::TripleTerm: break;
    case TermKind::Ephemeral:
    case TermKind::Reserved: return Answer();
  }
  if (position >= triple_terms_.size()) return Answer();
  const Triple& ids = triple_terms_[position];
  auto subject = decode(TermId(ids[0]));
  // Two layers to test: a failed decode is passed on as it is, while a subject id that names no
  // term makes the whole triple term decode to nothing.
  if (!subject) return subject;
  if (!*subject) return Answer();
  if (!(*subject)->is_iri() && !(*subject)->is_blank_node()) {
    return std::unexpected(
        StorageError::corruption("triple term " + id.debug() + " has a non-node subject"));
  }
  auto predicate = decode(TermId(ids[1]));
  if (!predicate) return predicate;
  // Unlike the subject and the object, a predicate that decodes to nothing is reported as
  // corruption.
  if (!*predicate || !(*predicate)->is_iri()) {
    return std::unexpected(
        StorageError::corruption("triple term " + id.debug() + " has a non-IRI predicate"));
  }
  // The object has no kind check: it may be a literal or another triple term, which decodes by
  // recursion.
  auto object = decode(TermId(ids[2]));
  if (!object) return object;
  if (!*object) return Answer();
  return rdf::Term::triple(std::move(**subject), std::move(**predicate), std::move(**object));
}

// New entries go at the end, so five sizes are enough to describe the state. The order follows the
// fields of Mark.
Dictionary::Mark Dictionary::mark() const {
  return {iris_.size(), blank_nodes_.size(), literals_.size(), datatypes_.size(),
          triple_terms_.size()};
}

// With three triple terms at the mark and five now, numbers 4 and 3 go, in that order. A literal
// that stays had its datatype numbered before it, so with sizes taken together no remaining key
// refers to a datatype cut here.
void Dictionary::truncate(const Mark& mark) noexcept {
  while (triple_terms_.size() > mark.triple_terms) {
    // The index entry goes first, because its key is read from the element that pop_back destroys.
    triple_term_index_.erase(triple_terms_.back());
    triple_terms_.pop_back();
  }
  iris_.truncate(mark.iris);
  blank_nodes_.truncate(mark.blank_nodes);
  literals_.truncate(mark.literals);
  datatypes_.truncate(mark.datatypes);
}

// datatypes_ is left out, as its entries serve literal keys and are not terms with ids of their
// own.
std::uint64_t Dictionary::term_count() const {
  return iris_.size() + blank_nodes_.size() + literals_.size() + triple_terms_.size();
}

// Numbers are dense, so the count is also the first payload of the kind with no entry;
// MemoryStorage::for_each_term stops there.
std::uint64_t Dictionary::kind_count(TermKind kind) const {
  switch (kind) {
    case TermKind::Iri: return iris_.size();
    case TermKind::BlankNode: return blank_nodes_.size();
    case TermKind::Literal: return literals_.size();
    case TermKind::TripleTerm: return triple_terms_.size();
    default: return 0;
  }
}

// Mixing between the steps makes the order count, so exchanging subject and object changes the
// hash input.
std::size_t Dictionary::TripleHash::operator()(const Triple& t) const {
  return util::mix64(util::mix64(util::mix64(t[0]) ^ t[1]) ^ t[2]);
}

void Dictionary::debug_print(std::ostream& out) const {
  auto texts = [&](const char* name, const TextTable& table, auto show) {
    out << name << ": [";
    for (std::uint64_t i = 0; i < table.size(); ++i) out << (i ? ", " : "") << show(table.at(i));
    out << "]";
  };
  // Derived from the table's positions and not read from a separate index, so it lists the same
  // entries as `texts`, in the same order.
  auto index = [&](const char* name, const TextTable& table, auto show) {
    out << name << ": {";
    for (std::uint64_t i = 0; i < table.size(); ++i)
      out << (i ? ", " : "") << show(table.at(i)) << ": " << i;
    out << "}";
  };
  auto quoted = [](std::string_view text) {
    return rdf::to_ntriples(rdf::Term::literal(std::string(text)));
  };
  // Literal keys are binary, so they are decoded to terms before printing.
  auto literal = [&](std::string_view key) { return rdf::to_ntriples(literal_from_key(key)); };
  auto triple = [](const Triple& t) {
    return "(" + TermId(t[0]).debug() + ", " + TermId(t[1]).debug() + ", " + TermId(t[2]).debug() +
           ")";
  };
  out << "Dictionary { ";
  texts("iris", iris_, quoted);
  out << ", ";
  index("iri_index", iris_, quoted);
  out << ", ";
  texts("blank_nodes", blank_nodes_, quoted);
  out << ", ";
  index("blank_node_index", blank_nodes_, quoted);
  out << ", ";
  texts("literals", literals_, literal);
  out << ", ";
  index("literal_index", literals_, literal);
  out << ", triple_terms: [";
  for (std::size_t i = 0; i < triple_terms_.size(); ++i)
    out << (i ? ", " : "") << triple(triple_terms_[i]);
  out << "], triple_term_index: {";
  // Walks the vector instead of the hash map, which gives a stable order; position i is the number
  // intern stored for that triple.
  for (std::size_t i = 0; i < triple_terms_.size(); ++i)
    out << (i ? ", " : "") << triple(triple_terms_[i]) << ": " << i;
  out << "} }";
}

}  // namespace quarn::store
