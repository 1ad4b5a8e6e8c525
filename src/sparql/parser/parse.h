#pragma once
// The SPARQL 1.2 query parser and the SPARQL update parser (with the 1.2 term syntax):
// text in, algebra out. Relative IRIs resolve against BASE declarations and the base IRI
// given; no prefix is predefined.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "sparql/algebra/query.h"
#include "sparql/algebra/update.h"

namespace quarn::sparql {

// A syntax error and where it was found (1-based line and column, column in code points).
struct SyntaxError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 1;

  // "line {line} column {column}: {message}"
  std::string to_string() const;
};

std::expected<Query, SyntaxError> parse_query(std::string_view text,
                                              std::optional<std::string_view> base_iri = {});

std::expected<Update, SyntaxError> parse_update(std::string_view text,
                                                std::optional<std::string_view> base_iri = {});

// Brackets, group patterns, paths, lists and triple terms nested deeper than this are a
// syntax error (the parser recurses once per level).
inline constexpr std::size_t MAX_NESTING_DEPTH = 128;
// The algebra built from one text is at most this high: nesting plus chains of UNION, group
// elements, ||, &&, arithmetic and path operators. Walking or dropping it never exhausts the
// stack.
inline constexpr std::size_t MAX_TREE_HEIGHT = 1024;

}  // namespace quarn::sparql
