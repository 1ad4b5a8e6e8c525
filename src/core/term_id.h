#pragma once
// TermId: one unsigned 64-bit value; bits 60-63 hold the TermKind tag, bits 0-59 the payload.
// Ids compare and hash as that integer.
#include <compare>
#include <cstdint>
#include <string>

namespace quarn::core {

enum class TermKind : std::uint8_t {
  Iri = 0,
  Literal = 1,
  BlankNode = 2,
  Vocab = 3,
  Integer = 4,
  Float = 5,
  DateTime = 6,
  Small = 7,
  TripleTerm = 8,
  Ephemeral = 14,
  Reserved = 15,
};

// The variant name of a kind ("Iri", "Vocab", ...).
const char* term_kind_name(TermKind kind);

inline constexpr std::uint64_t PAYLOAD_BITS = 60;
inline constexpr std::uint64_t PAYLOAD_MASK = (std::uint64_t{1} << PAYLOAD_BITS) - 1;

class TermId {
 public:
  constexpr TermId() = default;
  constexpr explicit TermId(std::uint64_t raw) : raw_(raw) {}

  // tag * 2^60 + payload; a payload of 2^60 or more is a broken invariant.
  static TermId make(TermKind kind, std::uint64_t payload);
  // The unchecked form for payloads that are below 2^60 by construction.
  static constexpr TermId from_parts(TermKind kind, std::uint64_t payload) {
    return TermId((static_cast<std::uint64_t>(kind) << PAYLOAD_BITS) | payload);
  }

  constexpr std::uint64_t raw() const { return raw_; }
  constexpr std::uint64_t payload() const { return raw_ & PAYLOAD_MASK; }
  constexpr unsigned tag() const { return static_cast<unsigned>(raw_ >> PAYLOAD_BITS); }
  constexpr TermKind kind() const {
    unsigned t = tag();
    if (t <= 8) return static_cast<TermKind>(t);
    return t == 14 ? TermKind::Ephemeral : TermKind::Reserved;
  }
  // Debug form: kind name, "#", raw payload in decimal (Iri#5, Vocab#0).
  std::string debug() const;

  friend constexpr auto operator<=>(TermId, TermId) = default;

 private:
  std::uint64_t raw_ = 0;
};

// Dictionary kinds: Iri, Literal, BlankNode, TripleTerm.
constexpr bool is_dictionary_kind(TermKind k) {
  return k == TermKind::Iri || k == TermKind::Literal || k == TermKind::BlankNode ||
         k == TermKind::TripleTerm;
}
// Inline kinds: Integer, Float, DateTime, Small.
constexpr bool is_inline_kind(TermKind k) {
  return k == TermKind::Integer || k == TermKind::Float || k == TermKind::DateTime ||
         k == TermKind::Small;
}

struct TermIdHash {
  std::size_t operator()(TermId id) const noexcept {
    std::uint64_t x = id.raw();
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
  }
};

}  // namespace quarn::core
