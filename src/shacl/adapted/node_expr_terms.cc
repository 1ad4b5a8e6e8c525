/*
 * Builds the full IRI of each node-expression term and interns it, so that the struct ends up
 * holding one model id per term. A table pairs every local name with a pointer to the member that
 * receives its id, and a single loop walks it. The first interning error is returned instead of a
 * partly filled struct.
 */
#include "shacl/adapted/node_expr_terms.h"

#include <array>
#include <string>
#include <utility>

namespace quarn::shacl::adapted {
namespace {

using Field = LocalTermId NodeExprTerms::*;

// The size is written out and must change together with the entries: a longer list does not
// compile, but a shorter one would leave trailing entries with an empty name and a null member
// pointer, which the loop in intern would then write through.
constexpr std::array<std::pair<std::string_view, Field>, 27> FIELDS{{
    {"nodes", &NodeExprTerms::nodes},
    {"pathValues", &NodeExprTerms::pathValues},
    {"focusNode", &NodeExprTerms::focusNode},
    {"count", &NodeExprTerms::count},
    {"distinct", &NodeExprTerms::distinct},
    {"exists", &NodeExprTerms::exists},
    {"if", &NodeExprTerms::if_},
    {"then", &NodeExprTerms::then},
    {"else", &NodeExprTerms::else_},
    {"concat", &NodeExprTerms::concat},
    {"sum", &NodeExprTerms::sum},
    {"min", &NodeExprTerms::min},
    {"max", &NodeExprTerms::max},
    {"limit", &NodeExprTerms::limit},
    {"offset", &NodeExprTerms::offset},
    {"intersection", &NodeExprTerms::intersection},
    {"remove", &NodeExprTerms::remove},
    {"instancesOf", &NodeExprTerms::instancesOf},
    {"orderBy", &NodeExprTerms::orderBy},
    {"desc", &NodeExprTerms::desc},
    {"var", &NodeExprTerms::var},
    {"flatMap", &NodeExprTerms::flatMap},
    {"findFirst", &NodeExprTerms::findFirst},
    {"conformsToShape", &NodeExprTerms::conformsToShape},
    {"filterShape", &NodeExprTerms::filterShape},
    {"nodesMatching", &NodeExprTerms::nodesMatching},
    {"matchAll", &NodeExprTerms::matchAll},
}};

}  // namespace

EngineResultOf<NodeExprTerms> NodeExprTerms::intern(TermTable& terms) {
  NodeExprTerms out;
  std::string iri;
  for (const auto& [local, field] : FIELDS) {
    iri.assign(SHNEX_NAMESPACE);
    iri += local;
    auto id = terms.intern_iri(iri);
    if (!id) return std::unexpected(id.error());
    out.*field = *id;
  }
  return out;
}

}  // namespace quarn::shacl::adapted
