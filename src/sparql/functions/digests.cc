/*
 * Hashes the bytes of an untagged string literal with the OpenSSL algorithm that the kind selects
 * and returns the digest as a simple literal in hex. Any other term, a language-tagged literal
 * included, or a failed digest call gives an expression error.
 */
#include "sparql/functions/digests.h"

#include <openssl/evp.h>

#include "rdf/vocab.h"

namespace quarn::sparql::functions {

FunctionResult digest(DigestKind kind, const rdf::Term& t) {
  if (!t.is_literal() || t.datatype() != rdf::ns::XSD_STRING) return std::nullopt;
  const EVP_MD* md = nullptr;
  switch (kind) {
    case DigestKind::Md5: md = EVP_md5(); break;
    case DigestKind::Sha1: md = EVP_sha1(); break;
    case DigestKind::Sha256: md = EVP_sha256(); break;
    case DigestKind::Sha384: md = EVP_sha384(); break;
    case DigestKind::Sha512: md = EVP_sha512(); break;
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(t.value().data(), t.value().size(), bytes, &size, md, nullptr) != 1)
    return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xa7 becomes "a", then "7".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return rdf::Term::literal(std::move(out));
}

}  // namespace quarn::sparql::functions
