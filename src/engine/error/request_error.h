#pragma once
// RequestError: what a whole request on a database (opening it, a query, an update, a load, a
// read of its state) returns to its caller. Each variant has a fixed message (to_string); the
// caller chooses how to report it by kind().
#include <string>
#include <variant>

#include "engine/error/view_error.h"
#include "io/parse_error.h"
#include "sparql/eval/error.h"
#include "sparql/parser/parse.h"
#include "store/storage_error.h"

namespace quarn::engine {

class RequestError {
 public:
  enum class Kind {
    Syntax,
    Evaluation,
    RdfParse,
    Io,
    Storage,
    View,
    Message,
    AccessDenied,
    Policy,
    InvalidArgument,
    Open,
  };

  static RequestError syntax(sparql::SyntaxError e) { return {Kind::Syntax, std::move(e)}; }
  static RequestError evaluation(sparql::EvalError e) { return {Kind::Evaluation, std::move(e)}; }
  static RequestError rdf_parse(io::RdfParseError e) { return {Kind::RdfParse, std::move(e)}; }
  // An input/output failure: a file LOAD cannot find, open or read.
  static RequestError io(std::string message) { return {Kind::Io, Text{std::move(message)}}; }
  static RequestError storage(store::StorageError e) {
    int error_number = e.error_number();
    RequestError error{Kind::Storage, std::move(e)};
    error.error_number_ = error_number;
    return error;
  }
  static RequestError view(ViewError e) { return {Kind::View, std::move(e)}; }
  // A fixed engine message, shown as it is.
  static RequestError message(std::string text) { return {Kind::Message, Text{std::move(text)}}; }
  // A write or delete refused by the policy.
  static RequestError access_denied() { return {Kind::AccessDenied, std::monostate{}}; }
  // The request's policy could not be prepared against the store (the storage error's text).
  static RequestError policy(store::StorageError e) { return {Kind::Policy, std::move(e)}; }
  // An argument of the request that names nothing the engine knows, shown as it is.
  static RequestError invalid_argument(std::string text) {
    return {Kind::InvalidArgument, Text{std::move(text)}};
  }
  // A file or directory the request could not open, shown as it is; `error_number` is the
  // operating system's reason (0 when it is none).
  static RequestError open(std::string text, int error_number = 0) {
    RequestError error{Kind::Open, Text{std::move(text)}};
    error.error_number_ = error_number;
    return error;
  }
  // A request stopped by its cancel flag (the evaluator's own message).
  static RequestError interrupted() { return message(sparql::INTERRUPTED); }

  Kind kind() const { return kind_; }
  // The operating system's error number of an Open or Storage failure, 0 otherwise.
  int error_number() const { return error_number_; }
  // "SPARQL syntax error: {}", "query evaluation failed: {}", "RDF parse error: {}" (the
  // parse error's detail: its source, then "at line ..." without a second "error"),
  // "io error: {}", the storage or view text, the message, "access denied by policy", the
  // policy's storage text, the argument's or the opening's text.
  std::string to_string() const;

 private:
  struct Text {
    std::string text;
  };
  using Payload = std::variant<std::monostate, sparql::SyntaxError, sparql::EvalError,
                               io::RdfParseError, Text, store::StorageError, ViewError>;
  RequestError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  int error_number_ = 0;
};

}  // namespace quarn::engine
