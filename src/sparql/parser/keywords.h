#pragma once
// The keywords of the query and update languages, built-in function names included. The
// grammar reads its tokens by longest match and has no token for a bare word that is not a
// keyword, so a keyword written against the next one ends where the keyword ends:
// "FILTERisIRI(?x)" is FILTER then isIRI.
#include <cstddef>
#include <string_view>

namespace quarn::sparql::parser {

// Whether a bare word is a keyword (ignoring ASCII case, except "a").
bool is_keyword(std::string_view word);

// How much of a bare word is its first token: all of it when it is a keyword; otherwise its
// longest keyword prefix when a keyword or a number follows that prefix; otherwise all of it
// (an unknown word, refused by the parser under its own name).
std::size_t first_token_length(std::string_view word);

}  // namespace quarn::sparql::parser
