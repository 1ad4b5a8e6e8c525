/*
 * Interns the vocabulary list into an empty term table in list order and reports an invariant
 * failure when an id differs from its position, since EngineVocab holds those positions as
 * constants and model ids are compared with them directly.
 */
#include "shacl/adapted/model_vocab.h"

#include <string>
#include <string_view>

#include "util/error.h"

namespace quarn::shacl::adapted {
namespace {

void intern_at(TermTable& terms, std::string_view ns, std::string_view local,
               LocalTermId position) {
  auto id = terms.intern_iri(std::string(ns) + std::string(local));
  if (!id || *id != position) {
    util::invariant_failure("the vocabulary must be interned into an empty model");
  }
}

}  // namespace

EngineVocab EngineVocab::create(TermTable& terms) {
  using namespace vocabulary_namespaces;
#define QUARN_ADAPTED_VOCAB_INTERN(field, ns, local, where) \
  intern_at(terms, ns, local, vocab_position::field);
  QUARN_SHACL_VOCABULARY(QUARN_ADAPTED_VOCAB_INTERN)
#undef QUARN_ADAPTED_VOCAB_INTERN
  return EngineVocab{};
}

}  // namespace quarn::shacl::adapted
