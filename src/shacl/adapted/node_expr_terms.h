#pragma once
// NodeExprTerms: the node-expression vocabulary (prefix shnex:), interned into the model at
// the start of every run. Unlike EngineVocab these IRIs have no fixed ids: a shapes graph
// that mentions them already holds them, and the others are created.
#include <string_view>

#include "shacl/adapted/engine_error.h"
#include "shacl/adapted/model.h"

namespace quarn::shacl::adapted {

inline constexpr std::string_view SHNEX_NAMESPACE = "http://www.w3.org/ns/shnex#";

// Field names are the local names, with a trailing underscore where that is a C++ keyword.
struct NodeExprTerms {
  LocalTermId nodes = NONE_ID, pathValues = NONE_ID, focusNode = NONE_ID, count = NONE_ID,
              distinct = NONE_ID, exists = NONE_ID, if_ = NONE_ID, then = NONE_ID,
              else_ = NONE_ID, concat = NONE_ID, sum = NONE_ID, min = NONE_ID, max = NONE_ID,
              limit = NONE_ID, offset = NONE_ID, intersection = NONE_ID, remove = NONE_ID,
              instancesOf = NONE_ID, orderBy = NONE_ID, desc = NONE_ID, var = NONE_ID,
              flatMap = NONE_ID, findFirst = NONE_ID, conformsToShape = NONE_ID,
              filterShape = NONE_ID, nodesMatching = NONE_ID, matchAll = NONE_ID;

  // The 27 IRIs in the order above, each created when the model does not hold it yet.
  static EngineResultOf<NodeExprTerms> intern(TermTable& terms);
};

}  // namespace quarn::shacl::adapted
