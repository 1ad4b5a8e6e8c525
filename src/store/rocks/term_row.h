#pragma once
// Term rows and dictionary keys of the persistent store. A term row is the self-describing
// byte string stored under a term's id in "id2str"; its str2id key is the row itself behind a
// 0x00 byte, or, for rows above 512 bytes, a 0x01 byte and a 128-bit hash of the row. Both
// are part of the stored format: the same term always gives the same row and key.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/term_id.h"
#include "rdf/term.h"
#include "store/storage_error.h"

namespace quarn::store::rocks {

// Rows up to this length are their own key.
inline constexpr std::size_t MAX_PLAIN_ROW = 512;

// The component ids of a triple term, in subject, predicate, object order.
using TripleIds = std::array<core::TermId, 3>;

// A decoded row: a complete term, or the components of a triple term.
using DecodedRow = std::variant<rdf::Term, TripleIds>;

// The row of an IRI, blank node or literal; a triple term needs its component ids.
std::string encode_term_row(const rdf::Term& term,
                            const std::optional<TripleIds>& components = std::nullopt);
StorageResult<DecodedRow> decode_term_row(std::string_view row);

// The id of a term that never enters the dictionary: a well-known IRI or an inline literal.
std::optional<core::TermId> fixed_id(const rdf::Term& term);
// The dictionary kind a term's id takes.
core::TermKind dictionary_kind(const rdf::Term& term);

struct Str2IdKey {
  std::string key;
  bool hashed;
};
Str2IdKey str2id_key(std::string_view row);

}  // namespace quarn::store::rocks
