#pragma once
// ShaclVocab: the SHACL vocabulary (shacl/common/vocabulary.h) as the native engine compares
// store terms with it: the Vocab ids of the well-known table. A store always encodes these IRIs
// by those ids, so every test against the vocabulary is one integer comparison. The entries
// only the adapted engine's model interns have no field here.
#include "core/term_id.h"
#include "shacl/common/vocabulary.h"

namespace quarn::shacl::native {

#define QUARN_SHACL_STORE_FIELD_WELL_KNOWN(field) core::TermId field;
#define QUARN_SHACL_STORE_FIELD_MODEL_ONLY(field)
#define QUARN_SHACL_STORE_FIELD(field, ns, local, where) QUARN_SHACL_STORE_FIELD_##where(field)

struct ShaclVocab {
  QUARN_SHACL_VOCABULARY(QUARN_SHACL_STORE_FIELD)

  // Every field from the well-known table; an IRI missing there is a broken build and stops
  // the process with "<iri> is not in the well-known table".
  static ShaclVocab make();
};

#undef QUARN_SHACL_STORE_FIELD
#undef QUARN_SHACL_STORE_FIELD_MODEL_ONLY
#undef QUARN_SHACL_STORE_FIELD_WELL_KNOWN

}  // namespace quarn::shacl::native
