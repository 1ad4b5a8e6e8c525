#pragma once
// JSON-LD node map generation: the expanded document flattened into graphs of node objects,
// every blank node identifier relabelled to one unique within the document.
#include <expected>
#include <map>
#include <string>

#include "io/jsonld/context.h"
#include "io/jsonld/json_value.h"

namespace quarn::io::jsonld {

// Graph name ("@default" for the default graph) → node identifier → node object.
using NodeMap = std::map<std::string, std::map<std::string, JsonValue>>;

// Issues blank node identifiers "_:<prefix>b<n>", one per distinct input identifier.
class BlankNodeIssuer {
 public:
  explicit BlankNodeIssuer(std::string prefix) : prefix_(std::move(prefix)) {}
  // A fresh identifier for a document identifier (the same one each time), or a new one.
  std::string issue(const std::string* identifier = nullptr);

 private:
  std::string prefix_;
  std::map<std::string, std::string> issued_;
  std::uint64_t counter_ = 0;
};

std::expected<NodeMap, JsonLdError> generate_node_map(const JsonValue& expanded, BlankNodeIssuer& issuer);

}  // namespace quarn::io::jsonld
