#include "shacl/adapted/vocab.h"

#include "util/error.h"

namespace quarn::shacl::adapted {

EngineVocab EngineVocab::create(TermTable& terms) {
  for (std::size_t k = 0; k < VOCAB_IRIS.size(); ++k) {
    auto id = terms.intern_iri(VOCAB_IRIS[k]);
    if (!id || *id != k) util::invariant_failure("the vocabulary must be interned into an empty model");
  }
  return EngineVocab{};
}

}  // namespace quarn::shacl::adapted
