/*
 * Turns RDF terms into the byte rows the store keeps and back, and derives the lookup key of a
 * row. A row is a tag byte followed by the term's text, or by three component ids for a triple
 * term, so decoding a triple term yields ids that still have to be resolved. Decoding treats its
 * input as possibly damaged and reports corruption as an error, while encoding stops on a broken
 * precondition.
 */
#include "store/rocks/term_row.h"

#include <cstring>
#include <limits>

#include "core/inline.h"
#include "core/well_known.h"
#include "rdf/vocab.h"
#include "store/rocks/bytes.h"
#include "store/rocks/siphash.h"
#include "util/error.h"
#include "util/utf8.h"

namespace quarn::store::rocks {
namespace {

// These values are the first byte of stored rows, so renumbering them would make existing rows
// decode as another kind of term.
enum Tag : unsigned char {
  IriTag = 0,
  BlankTag = 1,
  SimpleTag = 2,
  TypedTag = 3,
  LangTag = 4,
  DirLangTag = 5,
  TripleTag = 6,
};

void append_prefixed(std::string& out, std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    util::invariant_failure("a string longer than 4 GiB");
  }
  append_u32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

StorageError corrupt(std::string message) { return StorageError::corruption(std::move(message)); }

// The text as a std::string, or the error naming the first malformed sequence.
StorageResult<std::string> utf8_text(std::string_view bytes) {
  // ASCII text, the common case, is checked eight bytes at a time; the first multi-byte
  // sequence starts the decoding.
  std::size_t pos = 0;
  // The mask tests the top bit of all eight bytes at once. For 20 ASCII bytes this loop takes two
  // words, the next one steps over the last four bytes, and nothing is left to decode.
  for (std::uint64_t word; pos + 8 <= bytes.size(); pos += 8) {
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  while (pos < bytes.size()) {
    if (!util::decode_utf8(bytes, pos)) {
      return std::unexpected(corrupt("term row is not UTF-8: invalid byte sequence at offset " +
                                     std::to_string(pos)));
    }
  }
  return std::string(bytes);
}

// A length-prefixed string at the front of `rest`, which moves past it.
StorageResult<std::string> read_prefixed(std::string_view& rest) {
  // Both checks come before the bytes they cover are touched; the length is compared with what
  // remains after the prefix itself is removed.
  if (rest.size() < 4) return std::unexpected(corrupt("truncated length prefix"));
  std::uint32_t length = read_u32(rest);
  rest.remove_prefix(4);
  if (length > rest.size()) return std::unexpected(corrupt("truncated string"));
  std::string_view text = rest.substr(0, length);
  rest.remove_prefix(length);
  return utf8_text(text);
}

// A typed row naming xsd:string gives the same term as a simple row, though the encoder writes
// such literals only under the simple tag.
StorageResult<DecodedRow> literal(std::string lexical, std::string datatype) {
  if (datatype == rdf::ns::XSD_STRING) return rdf::Term::literal(std::move(lexical));
  return rdf::Term::typed_literal(std::move(lexical), std::move(datatype));
}

// Puts the row's length, eight bytes with the lowest first, between prefix and row: a 300-byte row
// gives 2C 01 and six zero bytes.
std::string hash_message(std::string_view prefix, std::string_view row) {
  std::string message(prefix);
  std::uint64_t n = row.size();
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(n >> (8 * i)));
  message += row;
  return message;
}

}  // namespace

// Finds the id that follows from the term alone, without a dictionary; blank nodes and triple
// terms never have one.
std::optional<core::TermId> fixed_id(const rdf::Term& term) {
  if (term.is_iri()) return core::vocab_id(term.value());
  if (term.is_literal()) return core::encode_inline(term);
  return std::nullopt;
}

core::TermKind dictionary_kind(const rdf::Term& term) {
  switch (term.type()) {
    case rdf::TermType::Iri: return core::TermKind::Iri;
    case rdf::TermType::BlankNode: return core::TermKind::BlankNode;
    case rdf::TermType::Literal: return core::TermKind::Literal;
    case rdf::TermType::Triple: break;
  }
  return core::TermKind::TripleTerm;
}

// `components` matters only for a triple term, whose parts must have their ids before it can be
// written.
std::string encode_term_row(const rdf::Term& term, const std::optional<TripleIds>& components) {
  std::string row;
  switch (term.type()) {
    case rdf::TermType::Iri:
      row.push_back(IriTag);
      row += term.value();
      return row;
    case rdf::TermType::BlankNode:
      row.push_back(BlankTag);
      row += term.value();
      return row;
    case rdf::TermType::Literal:
      if (term.has_language()) {
        if (term.direction() == rdf::Direction::None) {
          row.push_back(LangTag);
        } else {
          row.push_back(DirLangTag);
          row.push_back(term.direction() == rdf::Direction::Ltr ? 0 : 1);
        }
        // Only this leading string needs a length, because the lexical form runs to the end of the
        // row. "chat" in "fr" takes 11 bytes: the tag, four for the length 2, "fr", then "chat".
        append_prefixed(row, term.language());
      } else if (term.datatype() == rdf::ns::XSD_STRING) {
        row.push_back(SimpleTag);
      } else {
        row.push_back(TypedTag);
        append_prefixed(row, term.datatype());
      }
      row += term.value();
      return row;
    case rdf::TermType::Triple: break;
  }
  if (!components) util::invariant_failure("a triple term must be serialised with its component ids");
  row.push_back(TripleTag);
  for (core::TermId id : *components) append_u64(row, id.raw());
  return row;
}

StorageResult<DecodedRow> decode_term_row(std::string_view row) {
  if (row.empty()) return std::unexpected(corrupt("empty term row"));
  auto tag = static_cast<unsigned char>(row.front());
  std::string_view rest = row.substr(1);
  switch (tag) {
    case IriTag: {
      QUARN_TRY(auto text, utf8_text(rest));
      return rdf::Term::iri(std::move(text));
    }
    case BlankTag: {
      QUARN_TRY(auto text, utf8_text(rest));
      return rdf::Term::blank_node(std::move(text));
    }
    case SimpleTag: {
      QUARN_TRY(auto text, utf8_text(rest));
      return rdf::Term::literal(std::move(text));
    }
    case TypedTag: {
      QUARN_TRY(auto datatype, read_prefixed(rest));
      QUARN_TRY(auto lexical, utf8_text(rest));
      return literal(std::move(lexical), std::move(datatype));
    }
    case LangTag: {
      QUARN_TRY(auto language, read_prefixed(rest));
      QUARN_TRY(auto lexical, utf8_text(rest));
      return rdf::Term::lang_literal(std::move(lexical), std::move(language));
    }
    case DirLangTag: {
      if (rest.empty()) return std::unexpected(corrupt("truncated directional literal"));
      auto direction = static_cast<unsigned char>(rest.front());
      // The encoder writes 0 for left-to-right and 1 for right-to-left; any other byte is refused
      // rather than read as a direction.
      if (direction > 1) {
        return std::unexpected(corrupt("unknown base direction " + std::to_string(direction)));
      }
      rest.remove_prefix(1);
      QUARN_TRY(auto language, read_prefixed(rest));
      QUARN_TRY(auto lexical, utf8_text(rest));
      return rdf::Term::lang_literal(std::move(lexical), std::move(language),
                                     direction == 0 ? rdf::Direction::Ltr : rdf::Direction::Rtl);
    }
    case TripleTag: {
      // Three ids of eight bytes each; the exact size is checked first because the reads below use
      // fixed offsets.
      if (rest.size() != 24) {
        return std::unexpected(
            corrupt("expected a 24-byte key, got " + std::to_string(rest.size())));
      }
      return TripleIds{core::TermId(read_u64(rest)), core::TermId(read_u64(rest.substr(8))),
                       core::TermId(read_u64(rest.substr(16)))};
    }
    default: return std::unexpected(corrupt("unknown term tag " + std::to_string(tag)));
  }
}

// The leading byte keeps the two forms of key apart: 0x00 is followed by the row itself, 0x01 by
// hashes of it, so a short row can never produce the key of a long one.
Str2IdKey str2id_key(std::string_view row) {
  std::string key;
  if (row.size() <= MAX_PLAIN_ROW) {
    key.reserve(row.size() + 1);
    key.push_back(0x00);
    key += row;
    return {std::move(key), false};
  }
  key.push_back(0x01);
  // Two 64-bit hashes of the same row, told apart only by the prefix hashed before it, make a
  // 17-byte key however long the row is. The row cannot be read back from it, which the `true`
  // returned with the key signals.
  append_u64(key, siphash13(0, 0, hash_message("", row)));
  append_u64(key, siphash13(0, 0, hash_message("\xA5\xA5\xA5\xA5", row)));
  return {std::move(key), true};
}

}  // namespace quarn::store::rocks
