#pragma once
// MD5 and the SHA family over the UTF-8 bytes of a simple or xsd:string literal, as
// lower-case hexadecimal (OpenSSL's libcrypto).
#include "sparql/functions/literals.h"

namespace quarn::sparql::functions {

enum class DigestKind : std::uint8_t { Md5, Sha1, Sha256, Sha384, Sha512 };

FunctionResult digest(DigestKind kind, const rdf::Term& t);

}  // namespace quarn::sparql::functions
