#pragma once
// Whether two RDF datasets (quads, duplicates ignored) are the same up to a renaming of blank
// nodes, blank nodes inside triple terms included.
#include <vector>

#include "rdf/term.h"

namespace quarn::conformance {

bool isomorphic(std::vector<rdf::Quad> a, std::vector<rdf::Quad> b);

}  // namespace quarn::conformance
