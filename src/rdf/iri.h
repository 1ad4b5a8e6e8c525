#pragma once
// IRI parsing (RFC 3987) and reference resolution (RFC 3986 section 5.2).
#include <expected>
#include <string>
#include <string_view>

namespace quarn::rdf {

struct IriError {
  std::string message;
};

// Checks that the text is an absolute IRI (a scheme, then the rest of the IRI grammar): no
// spaces, controls or <>"{}|^`\ characters, "%" always followed by two hex digits, non-ASCII
// characters only where the IRI grammar allows them, a well-formed authority (IP literal,
// numeric port). A fragment is allowed.
std::expected<void, IriError> validate_absolute_iri(std::string_view iri);

// Checks that the text is an IRI reference (absolute or relative).
std::expected<void, IriError> validate_iri_reference(std::string_view reference);

// ucschar: the non-ASCII characters that an IRI may hold anywhere.
constexpr bool is_ucschar(char32_t cp) {
  if (cp < 0x10000)
    return (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFDCF) ||
           (cp >= 0xFDF0 && cp <= 0xFFEF);
  if ((cp & 0xFFFF) > 0xFFFD) return false;  // the two non-characters ending each plane
  return cp < 0xE0000 || (cp >= 0xE1000 && cp < 0xF0000);
}

// Cheap test: a scheme followed by ":" (what decides between absolute and relative).
bool has_scheme(std::string_view iri);

// An absolute IRI parsed once into its components so that many references resolve fast.
class BaseIri {
 public:
  static std::expected<BaseIri, IriError> parse(std::string_view absolute_iri);

  // Resolves a reference against this base (RFC 3986 5.2.2, with dot-segment removal from the
  // resolved path; a reference with a scheme stands alone, taken as written). The reference is
  // checked as validate_iri_reference does; a fragment of the base is ignored.
  std::expected<std::string, IriError> resolve(std::string_view reference) const;

  const std::string& str() const { return iri_; }

 private:
  std::string iri_;
  // Component boundaries within iri_ (filled by parse).
  std::size_t scheme_end_ = 0;     // index of ':'
  std::size_t authority_end_ = 0;  // end of "//authority" (== scheme_end_+1 when absent)
  std::size_t path_end_ = 0;       // end of path
  std::size_t query_end_ = 0;      // end of "?query" (== path_end_ when absent)
  bool has_authority_ = false;
  bool has_query_ = false;
};

// Resolves a reference against a base given as text (parses the base each call).
std::expected<std::string, IriError> resolve_iri(std::string_view base, std::string_view reference);

}  // namespace quarn::rdf
