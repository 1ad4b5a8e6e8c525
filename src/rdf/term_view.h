#pragma once
// TermView: a term seen through its parts without owning them.
#include <string_view>

#include "rdf/term.h"

namespace quarn::rdf {

// A term seen through its parts without owning them: a Term's, or those of a record of one
// kept elsewhere (a TermTable). Cheap to make; valid while what it looks at is.
struct TermView {
  TermType type = TermType::Iri;
  Direction direction = Direction::None;
  std::string_view value;
  std::string_view datatype;  // a literal's datatype IRI, empty otherwise
  std::string_view language;
  const Term* whole = nullptr;  // a triple term's own term, whose components it compares by

  static TermView of(const Term& t) {
    return {t.type(), t.direction(), t.value(), t.datatype(), t.language(), t.is_triple() ? &t : nullptr};
  }
};

}  // namespace quarn::rdf
