#pragma once
// The two graphs a validation reads: the data graph and the graph holding the shapes.
#include "store/encoded_quad.h"

namespace quarn::shacl {

struct ValidationGraphs {
  store::GraphSelector data = store::GraphSelector::default_graph();
  store::GraphSelector shapes = store::GraphSelector::default_graph();
};

}  // namespace quarn::shacl
