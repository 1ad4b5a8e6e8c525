#pragma once
// The error of the XSD value layer: a lexical form outside a datatype's lexical space, a
// value outside what the layer represents, an undefined operation (division by zero, a cast
// that XPath forbids). The message says which.
#include <string>

namespace quarn::xsd {

struct XsdError {
  std::string message;
};

}  // namespace quarn::xsd
