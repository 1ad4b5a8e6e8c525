#pragma once
// JSON-LD node map to RDF quads.
#include <optional>
#include <vector>

#include "io/jsonld/node_map.h"
#include "rdf/term.h"

namespace quarn::io::jsonld {

// What becomes of a value object's @direction.
enum class RdfDirection {
  DirLangString,    // an RDF 1.2 directional language-tagged literal
  Dropped,          // the literal keeps its language tag only
  I18nDatatype,     // a literal typed https://www.w3.org/ns/i18n#{language}_{direction}
  CompoundLiteral,  // a blank node with rdf:value, rdf:language and rdf:direction
};

// The quads of a node map, produced node by node as they are asked for. The map and the
// issuer must outlive it.
class NodeMapQuads {
 public:
  NodeMapQuads(const NodeMap& map, RdfDirection direction, BlankNodeIssuer& issuer);
  // The next quad, or nothing once every node is done.
  std::optional<rdf::Quad> next();

 private:
  // The quads of the current node into pending_.
  void convert_node(const std::string& subject, const JsonValue& node);
  // The object term of an item, or none for an item that is not well formed; list and
  // compound-literal triples go to `extra`.
  std::optional<rdf::Term> object(const JsonValue& item, std::vector<rdf::Triple>& extra);
  std::optional<rdf::Term> literal(const JsonValue& item, std::vector<rdf::Triple>& extra);
  rdf::Term list(const JsonArray& items, std::vector<rdf::Triple>& extra);
  void emit(rdf::Term s, rdf::Term p, rdf::Term o);

  const NodeMap& map_;
  RdfDirection direction_;
  BlankNodeIssuer& issuer_;
  NodeMap::const_iterator graph_;
  std::map<std::string, JsonValue>::const_iterator node_;
  bool graph_started_ = false;
  std::optional<rdf::Term> graph_name_;
  std::vector<rdf::Quad> pending_;
  std::size_t next_pending_ = 0;
};

// The canonical xsd:double text ("1.1E0", "1.0E21").
std::string canonical_double(double d);

}  // namespace quarn::io::jsonld
