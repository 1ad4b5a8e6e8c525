/*
 * Turns a comparison of quads into an optional failure text, where an empty optional means a
 * match.
 */
#include "result_check.h"

#include <fstream>
#include <sstream>

#include "isomorphism.h"
#include "rdf/ntriples.h"

namespace quarn::conformance {

std::string nquads_text(const std::vector<rdf::Quad>& quads) {
  std::string out;
  for (const rdf::Quad& q : quads) out += rdf::to_nquads(q) + "\n";
  return out;
}

std::optional<std::string> compare_quads(
    const std::vector<rdf::Quad>& actual,
    const std::expected<std::vector<rdf::Quad>, std::string>& expected) {
  if (!expected) return "expected result unreadable: " + expected.error();
  // isomorphic() works on copies, so both sides are still intact and in their original order for
  // the message.
  if (!isomorphic(actual, *expected))
    return "result differs:\n" + nquads_text(actual) + "expected:\n" + nquads_text(*expected);
  return std::nullopt;
}

std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file inserts nothing and yields an empty string, which stays distinct from the empty
  // optional for a file that did not open.
  text << in.rdbuf();
  return text.str();
}

}  // namespace quarn::conformance
