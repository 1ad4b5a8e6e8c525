#pragma once
// The error of the XSD value layer: a lexical form outside a datatype's lexical space, a
// value outside what the layer represents, an undefined operation (division by zero, a cast
// that XPath forbids). The message says which.
#include <string>

namespace quarn::xsd {

struct XsdError {
  std::string message;
  // Set when the input is valid XSD but its value lies beyond what this layer represents
  // (a 40-digit integer, a 13-digit year): a validity check accepts such a lexical form,
  // while arithmetic on it fails.
  bool unsupported = false;
};

}  // namespace quarn::xsd
