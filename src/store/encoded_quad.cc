/*
 * Renders a quad as debug text and hashes its four ids by chained mixing, so that swapped
 * positions hash differently.
 */
#include "store/encoded_quad.h"

#include "util/hash.h"

namespace quarn::store {

std::string EncodedQuad::debug() const {
  std::string out = "EncodedQuad { subject: " + subject.debug();
  out += ", predicate: " + predicate.debug();
  out += ", object: " + object.debug();
  out += ", graph_name: ";
  out += graph_name ? "Some(" + graph_name->debug() + ")" : std::string("None");
  out += " }";
  return out;
}

std::size_t EncodedQuadHash::operator()(const EncodedQuad& q) const noexcept {
  std::uint64_t h = util::mix64(q.subject.raw());
  h = util::mix64(h ^ q.predicate.raw());
  h = util::mix64(h ^ q.object.raw());
  // Adding 1 keeps a graph whose raw id is 0 apart from the default graph, which mixes in 0.
  return util::mix64(h ^ (q.graph_name ? q.graph_name->raw() + 1 : 0));
}

}  // namespace quarn::store
