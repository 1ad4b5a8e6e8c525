/*
 * Fills a ShaclVocab by expanding the vocabulary list once and resolving the entries marked
 * WELL_KNOWN to their ids; an IRI without an id ends the process before the struct can be used.
 */
#include "shacl/native/store_vocab.h"

#include <string>

#include "core/well_known.h"
#include "util/error.h"

namespace quarn::shacl::native {
namespace {

core::TermId well_known(std::string_view ns, std::string_view local) {
  std::string iri = std::string(ns) + std::string(local);
  auto id = core::vocab_id(iri);
  if (!id) util::invariant_failure(iri + " is not in the well-known table");
  return *id;
}

}  // namespace

ShaclVocab ShaclVocab::make() {
  using namespace vocabulary_namespaces;
  ShaclVocab vocab;
#define QUARN_SHACL_LOOKUP_WELL_KNOWN(field, ns, local) vocab.field = well_known(ns, local);
#define QUARN_SHACL_LOOKUP_MODEL_ONLY(field, ns, local)
// The where column is pasted onto the macro name, so MODEL_ONLY entries expand to nothing, as in
// the struct.
#define QUARN_SHACL_LOOKUP(field, ns, local, where) QUARN_SHACL_LOOKUP_##where(field, ns, local)
  QUARN_SHACL_VOCABULARY(QUARN_SHACL_LOOKUP)
#undef QUARN_SHACL_LOOKUP
#undef QUARN_SHACL_LOOKUP_MODEL_ONLY
#undef QUARN_SHACL_LOOKUP_WELL_KNOWN
  return vocab;
}

}  // namespace quarn::shacl::native
