#pragma once
// EngineError: the one error of the adapted engine. Its display text is what reaches the
// caller behind the driver's own prefix ("ill-formed shapes graph: " or "unsupported: ").
#include <expected>
#include <string>

namespace quarn::shacl::adapted {

struct EngineError {
  enum class Kind {
    InvalidShapesGraph,  // "invalid shapes graph: {}"
    Sparql,              // "SPARQL error: {}"
    RecursionLimit,      // "recursion limit exceeded: {}"
    Unsupported,         // a construct this engine does not evaluate; the text alone
    Limit,               // a size limit of the model or of a run; the text alone
    Interrupted,         // the run's cancel flag was set; "interrupted"
  };
  Kind kind;
  std::string message;

  static EngineError invalid(std::string text) { return {Kind::InvalidShapesGraph, std::move(text)}; }
  static EngineError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static EngineError limit(std::string text) { return {Kind::Limit, std::move(text)}; }
  static EngineError interrupted() { return {Kind::Interrupted, "interrupted"}; }

  std::string display() const {
    switch (kind) {
      case Kind::InvalidShapesGraph: return "invalid shapes graph: " + message;
      case Kind::Sparql: return "SPARQL error: " + message;
      case Kind::RecursionLimit: return "recursion limit exceeded: " + message;
      case Kind::Unsupported:
      case Kind::Limit:
      case Kind::Interrupted: return message;
    }
    return message;
  }
};

template <class T>
using EngineResultOf = std::expected<T, EngineError>;

}  // namespace quarn::shacl::adapted
