#pragma once
// BCP 47 language-tag well-formedness.
#include <string>
#include <string_view>

namespace quarn::rdf {

// True when the text is a well-formed BCP 47 language tag (RFC 5646 section 2.1 syntax,
// including grandfathered and private-use tags); case is not significant.
bool is_valid_language_tag(std::string_view tag);

// The tag in lower case (RDF compares tags case-insensitively; N-Triples output and the
// canonical forms use lower case).
std::string lowercase_language_tag(std::string_view tag);

}  // namespace quarn::rdf
