/*
 * Builds the text of a RequestError by switching on its kind and reading the payload alternative
 * that the kind's factory stored.
 */
#include "engine/error/request_error.h"

namespace quarn::engine {

std::string RequestError::to_string() const {
  switch (kind_) {
    case Kind::Syntax:
      return "SPARQL syntax error: " + std::get<sparql::SyntaxError>(payload_).to_string();
    case Kind::Evaluation:
      return "query evaluation failed: " + std::get<sparql::EvalError>(payload_).message;
    case Kind::RdfParse:
      return "RDF parse error: " + std::get<io::RdfParseError>(payload_).detail();
    case Kind::Io:
      return "io error: " + std::get<Text>(payload_).text;
    case Kind::Storage:
      return std::get<store::StorageError>(payload_).to_string();
    case Kind::View:
      return std::get<ViewError>(payload_).to_string();
    case Kind::Message:
      return std::get<Text>(payload_).text;
    case Kind::AccessDenied:
      return "access denied by policy";
    case Kind::Policy:
      // Same payload type and text as Storage, so only kind() tells the two apart.
      return std::get<store::StorageError>(payload_).to_string();
    case Kind::InvalidArgument:
    case Kind::Open:
      return std::get<Text>(payload_).text;
  }
  // Every enumerator returns above; this covers a value outside the enumeration.
  return {};
}

}  // namespace quarn::engine
