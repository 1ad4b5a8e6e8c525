/*
 * Puts the fixed vocabulary into an empty term table: each row of the header's list becomes one
 * intern_at call, in list order, and each call checks the id it gets against the row's
 * compile-time position.
 */
#include "shacl/adapted/vocab.h"

#include <string>
#include <string_view>

#include "rdf/vocab.h"
#include "util/error.h"

namespace quarn::shacl::adapted {
namespace {

constexpr std::string_view SH = "http://www.w3.org/ns/shacl#";
constexpr std::string_view RDF = rdf::ns::RDF;
constexpr std::string_view RDFS = rdf::ns::RDFS;
constexpr std::string_view XSD = rdf::ns::XSD;
constexpr std::string_view OWL = rdf::ns::OWL;

void intern_at(TermTable& terms, std::string_view ns, std::string_view local,
               LocalTermId position) {
  auto id = terms.intern_iri(std::string(ns) + std::string(local));
  // Emptiness is tested before the id is read; NodeShape must come back as 0, PropertyShape as 1.
  if (!id || *id != position) {
    util::invariant_failure("the vocabulary must be interned into an empty model");
  }
}

}  // namespace

EngineVocab EngineVocab::create(TermTable& terms) {
#define QUARN_ADAPTED_VOCAB_INTERN(field, ns, local) \
  intern_at(terms, ns, local, vocab_position::field);
  QUARN_ADAPTED_VOCAB(QUARN_ADAPTED_VOCAB_INTERN)
#undef QUARN_ADAPTED_VOCAB_INTERN
  return EngineVocab{};
}

}  // namespace quarn::shacl::adapted
