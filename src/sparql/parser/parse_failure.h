#pragma once
// Inside the parser a syntax error unwinds to the entry point (parse_query / parse_update),
// which returns it as a SyntaxError value; it never leaves the parser.
#include <cstddef>
#include <string>

namespace quarn::sparql::parser {

struct ParseFailure {
  std::size_t offset;
  std::string message;
};

}  // namespace quarn::sparql::parser
