/*
 * Turns each entry of the vocabulary list into a term id by joining its namespace and local name
 * and looking the IRI up.
 */
#include "shacl/native/vocab.h"

#include <string>

#include "core/well_known.h"
#include "rdf/vocab.h"
#include "util/error.h"

namespace quarn::shacl::native {
namespace {

core::TermId well_known(std::string_view ns, std::string_view local) {
  std::string iri = std::string(ns) + std::string(local);
  auto id = core::vocab_id(iri);
  if (!id) util::invariant_failure(iri + " is not in the well-known table");
  return *id;
}

// The list's entries name their namespace by these three identifiers, so they must be in scope
// where make() expands it.
constexpr std::string_view RDF = rdf::ns::RDF;
constexpr std::string_view RDFS = rdf::ns::RDFS;
constexpr std::string_view SH = SHACL_NAMESPACE;

}  // namespace

ShaclVocab ShaclVocab::make() {
  ShaclVocab vocab;
#define QUARN_SHACL_VOCAB_LOOKUP(field, ns, local) vocab.field = well_known(ns, local);
  QUARN_SHACL_VOCAB(QUARN_SHACL_VOCAB_LOOKUP)
#undef QUARN_SHACL_VOCAB_LOOKUP
  return vocab;
}

}  // namespace quarn::shacl::native
