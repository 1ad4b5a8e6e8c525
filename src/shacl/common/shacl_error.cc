/*
 * Builds the message of an error from its kind; a case reads only the field that the kind's
 * constructor filled.
 */
#include "shacl/common/shacl_error.h"

namespace quarn::shacl {

std::string ShaclError::to_string() const {
  switch (kind_) {
    case Kind::Storage: return storage_error().to_string();
    case Kind::IllFormedShapes: return "ill-formed shapes graph: " + text();
    case Kind::Unsupported: return "unsupported: " + text();
    case Kind::TooDeep:
      // With a limit of 64 this reads "shape references nest more than 64 deep".
      return "shape references nest more than " + std::to_string(limit_) +
             " deep";
    case Kind::Interrupted: return "the validation was interrupted";
  }
  return {};
}

}  // namespace quarn::shacl
