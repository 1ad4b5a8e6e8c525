/*
 * Gives each term kind its printable name and holds the range-checked way to build a TermId,
 * beside the unchecked from_parts of the header.
 */
#include "core/term_id.h"

#include "util/error.h"

namespace quarn::core {

const char* term_kind_name(TermKind kind) {
  switch (kind) {
    case TermKind::Iri: return "Iri";
    case TermKind::Literal: return "Literal";
    case TermKind::BlankNode: return "BlankNode";
    case TermKind::Vocab: return "Vocab";
    case TermKind::Integer: return "Integer";
    case TermKind::Float: return "Float";
    case TermKind::DateTime: return "DateTime";
    case TermKind::Small: return "Small";
    case TermKind::TripleTerm: return "TripleTerm";
    case TermKind::Ephemeral: return "Ephemeral";
    case TermKind::Reserved: return "Reserved";
  }
  return "Reserved";
}

TermId TermId::make(TermKind kind, std::uint64_t payload) {
  // A payload equal to PAYLOAD_MASK, 2^60 - 1, still passes; anything larger would spill into the
  // tag bits and could turn the id into another kind.
  if (payload > PAYLOAD_MASK) util::invariant_failure("TermId payload overflows 60 bits");
  return from_parts(kind, payload);
}

std::string TermId::debug() const {
  return std::string(term_kind_name(kind())) + "#" + std::to_string(payload());
}

}  // namespace quarn::core
