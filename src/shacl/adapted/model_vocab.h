#pragma once
// EngineVocab: the SHACL vocabulary (shacl/common/vocabulary.h) as the adapted engine compares
// model terms with it. Every entry is interned first into an empty model in the order of the
// list, so each field's LocalTermId is its position there: adding or removing an entry
// renumbers the others consistently, as the ids are derived, not written.
#include <cstddef>

#include "shacl/adapted/model.h"
#include "shacl/common/vocabulary.h"

namespace quarn::shacl::adapted {

// The position of each IRI in QUARN_SHACL_VOCABULARY, and VOCAB_SIZE after the last.
namespace vocab_position {
enum : LocalTermId {
#define QUARN_ADAPTED_VOCAB_POSITION(field, ns, local, where) field,
  QUARN_SHACL_VOCABULARY(QUARN_ADAPTED_VOCAB_POSITION)
#undef QUARN_ADAPTED_VOCAB_POSITION
  VOCAB_SIZE
};
}  // namespace vocab_position

inline constexpr std::size_t VOCAB_SIZE = vocab_position::VOCAB_SIZE;

static_assert(vocab_position::IRIOrLiteral - vocab_position::IRI == 5 &&
                  vocab_position::BlankNode == vocab_position::IRI + 1 &&
                  vocab_position::sh_Literal == vocab_position::IRI + 2 &&
                  vocab_position::BlankNodeOrIRI == vocab_position::IRI + 3 &&
                  vocab_position::BlankNodeOrLiteral == vocab_position::IRI + 4,
              "node kind codes are distances from sh:IRI");

struct EngineVocab {
#define QUARN_ADAPTED_VOCAB_FIELD(field, ns, local, where) LocalTermId field = vocab_position::field;
  QUARN_SHACL_VOCABULARY(QUARN_ADAPTED_VOCAB_FIELD)
#undef QUARN_ADAPTED_VOCAB_FIELD

  // Interns the IRIs into a fresh model; the ids come out as the positions above.
  static EngineVocab create(TermTable& terms);
};

}  // namespace quarn::shacl::adapted
