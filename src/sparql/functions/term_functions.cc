/*
 * Answers kind tests on a term, converts and assembles terms, and mints UUIDs. A wrong kind of
 * argument gives an empty result, which callers read as an expression error, while the kind tests
 * and the UUID makers have no failure path here. Nothing is kept between calls; randomness comes
 * from the generator that the caller passes in.
 */
#include "sparql/functions/term_functions.h"

#include <cstdio>

#include "rdf/vocab.h"

namespace quarn::sparql::functions {

namespace {

// A version 4 UUID in its lower-case text form.
std::string uuid_text(util::Random& random) {
  std::uint64_t hi = random.next_u64(), lo = random.next_u64();
  // Clears bits 12 to 15 and sets them to 4, so the third group starts with 4: a low half of
  // 0xABCD becomes 0x4BCD.
  hi = (hi & ~0xF000ull) | 0x4000ull;                    // version 4
  // Forces the top two bits to 10, so the fourth group starts with 8, 9, a or b: 0xFFFF becomes
  // 0xBFFF.
  lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);    // RFC 4122 variant
  // The text takes 36 characters and a terminator, 37 bytes in all.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                static_cast<unsigned long long>(hi >> 32),
                static_cast<unsigned long long>((hi >> 16) & 0xFFFF),
                static_cast<unsigned long long>(hi & 0xFFFF),
                static_cast<unsigned long long>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return buf;
}

}  // namespace

BoolResult is_iri(const rdf::Term& t) { return t.is_iri(); }
BoolResult is_blank(const rdf::Term& t) { return t.is_blank_node(); }
BoolResult is_literal(const rdf::Term& t) { return t.is_literal(); }
BoolResult is_triple(const rdf::Term& t) { return t.is_triple(); }
BoolResult same_term(const rdf::Term& a, const rdf::Term& b) { return a == b; }

FunctionResult iri(const rdf::Term& t, const rdf::BaseIri* base) {
  if (t.is_iri()) return t;
  if (!t.is_literal() || t.datatype() != rdf::ns::XSD_STRING) return std::nullopt;
  if (base) {
    auto resolved = base->resolve(t.value());
    if (!resolved) return std::nullopt;
    return rdf::Term::iri(std::move(*resolved));
  }
  // Without a base there is nothing to resolve against, so the text must already be an absolute
  // IRI.
  if (!rdf::validate_absolute_iri(t.value())) return std::nullopt;
  return rdf::Term::iri(t.value());
}

FunctionResult triple(const rdf::Term& s, const rdf::Term& p, const rdf::Term& o) {
  // The object is not tested here; only subject and predicate are restricted.
  if (!(s.is_iri() || s.is_blank_node()) || !p.is_iri()) return std::nullopt;
  return rdf::Term::triple(s, p, o);
}

FunctionResult triple_subject(const rdf::Term& t) {
  if (!t.is_triple()) return std::nullopt;
  return t.triple().subject;
}

FunctionResult triple_predicate(const rdf::Term& t) {
  if (!t.is_triple()) return std::nullopt;
  return t.triple().predicate;
}

FunctionResult triple_object(const rdf::Term& t) {
  if (!t.is_triple()) return std::nullopt;
  return t.triple().object;
}

rdf::Term uuid(util::Random& random) { return rdf::Term::iri("urn:uuid:" + uuid_text(random)); }
rdf::Term struuid(util::Random& random) { return rdf::Term::literal(uuid_text(random)); }

}  // namespace quarn::sparql::functions
