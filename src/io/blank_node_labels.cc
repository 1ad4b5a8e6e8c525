/*
 * Makes 128-bit blank node labels in two ways: draw takes them from the random generator, and
 * replace hashes an input label under the object's two keys. Both pass through with_letter_first,
 * and text writes the result as hex. replace_blank_nodes applies replace to a quad, so quads that
 * share a label stay linked only when the same BlankNodeLabels object handles them.
 */
#include "io/blank_node_labels.h"

#include <cstring>

namespace quarn::io {
namespace {

// Makes the first hex digit a-f: the top four bits become 1010 to 1111.
FreshLabel with_letter_first(std::uint64_t high, std::uint64_t low) {
  // For example, a top digit of 7 gives 0xA + 7 % 6 = 0xB. Sixteen values fall on six letters, so
  // 1 and 7 both become b.
  std::uint64_t top = high >> 60;
  high = (high & ~(0xFull << 60)) | ((0xA + top % 6) << 60);
  return FreshLabel{high, low};
}

// b must lie between 1 and 63, as a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

// SipHash-2-4 with its 128-bit output.
FreshLabel siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull,
             k0 ^ 0x6c7967656e657261ull, k1 ^ 0x7465646279746573ull};
  s.v1 ^= 0xee;
  std::size_t full = data.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m;
    // memcpy because the label's bytes need not be aligned for a 64-bit read.
    std::memcpy(&m, data.data() + i, 8);
    s.absorb(m);
  }
  // The last block holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes below
  // it. A 9-byte label has one full block, then 9 << 56 with its last byte at the bottom. It is
  // absorbed even when no bytes are left over, so the empty label works too.
  std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xFF) << 56;
  for (std::size_t i = full; i < data.size(); ++i)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * (i - full));
  s.absorb(last);
  s.v2 ^= 0xee;
  for (int i = 0; i < 4; ++i) s.round();
  std::uint64_t first = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The second half continues from the state that gave the first, so the order of these steps is
  // fixed.
  s.v1 ^= 0xdd;
  for (int i = 0; i < 4; ++i) s.round();
  std::uint64_t second = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return FreshLabel{first, second};
}

}  // namespace

BlankNodeLabels::BlankNodeLabels() : key0_(util::os_random_u64()), key1_(util::os_random_u64()) {}

FreshLabel BlankNodeLabels::draw() {
  // Drawn in a statement of its own, because the order in which function arguments are evaluated
  // is not specified.
  std::uint64_t high = random_.next_u64();
  return with_letter_first(high, random_.next_u64());
}

FreshLabel BlankNodeLabels::replace(std::string_view input_label) const {
  FreshLabel h = siphash128(key0_, key1_, input_label);
  return with_letter_first(h.high, h.low);
}

namespace {

rdf::Term replaced(const rdf::Term& term, const BlankNodeLabels& labels) {
  // Triple terms may nest, so subject and object are handled recursively; the predicate is kept,
  // as it cannot be a blank node.
  if (term.is_triple()) {
    const rdf::Triple& t = term.triple();
    return rdf::Term::triple(replaced(t.subject, labels), t.predicate, replaced(t.object, labels));
  }
  if (!term.is_blank_node()) return term;
  return rdf::Term::blank_node(labels.replace(term.value()).text());
}

}  // namespace

void replace_blank_nodes(rdf::Quad& quad, const BlankNodeLabels& labels) {
  // Tested first so that a term that cannot hold a blank node is not copied and assigned back.
  if (quad.subject.is_blank_node() || quad.subject.is_triple())
    quad.subject = replaced(quad.subject, labels);
  if (quad.object.is_blank_node() || quad.object.is_triple())
    quad.object = replaced(quad.object, labels);
  if (quad.graph_name && quad.graph_name->is_blank_node())
    quad.graph_name = replaced(*quad.graph_name, labels);
}

std::string FreshLabel::text() const {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string digits(32, '0');
  // Digit i is taken from the top down: i = 0 shifts by 60, i = 15 by 0. Zeros are kept, so the
  // text always has 32 digits.
  for (int i = 0; i < 16; ++i) {
    digits[i] = HEX[(high >> (60 - 4 * i)) & 0xF];
    digits[16 + i] = HEX[(low >> (60 - 4 * i)) & 0xF];
  }
  return digits;
}

}  // namespace quarn::io
