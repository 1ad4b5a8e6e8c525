#pragma once
// W3C test manifests (Turtle): their entries, with mf:entries lists read in order and
// mf:include followed.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/rdf_format.h"
#include "rdf/term.h"

namespace quarn::conformance {

inline constexpr std::string_view MF = "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#";
inline constexpr std::string_view RDFT = "http://www.w3.org/ns/rdftest#";

// The graph of one manifest file.
struct ManifestGraph {
  std::vector<rdf::Triple> triples;
  // Every object of (subject, predicate, ?), in file order.
  std::vector<rdf::Term> objects(const rdf::Term& subject, std::string_view predicate) const;
  // The first such object, or nothing.
  const rdf::Term* object(const rdf::Term& subject, std::string_view predicate) const;
  // The members of an RDF list, from its head.
  std::vector<rdf::Term> list(const rdf::Term& head) const;
};

struct ManifestEntry {
  std::string id;                  // the entry's IRI (or blank-node label)
  std::string type;                // its rdf:type IRI
  std::string name;                // mf:name
  rdf::Term subject;               // the entry node, for properties not listed here
  std::optional<rdf::Term> action; // mf:action
  std::optional<rdf::Term> result; // mf:result
  // Every other property of the entry, as (predicate IRI, object) in file order.
  std::vector<std::pair<std::string, rdf::Term>> properties;
};

struct Manifest {
  std::string path;     // the local file
  std::string iri;      // its published IRI (the base its relative IRIs resolve against)
  std::string label;    // rdfs:label, when given
  std::vector<ManifestEntry> entries;
  ManifestGraph graph;
};

// Reads the manifest at `path`, published as `iri`, and every manifest it includes (depth
// first, after itself; each file once). Included manifests are found through local_path.
std::expected<std::vector<Manifest>, std::string> read_manifests(const std::string& path,
                                                                 const std::string& iri);

// The local file of an IRI, `root_path` being the local file of `root_iri`: the trailing path
// segments the two share are dropped, and the rest of the IRI is taken below the local folder
// left. Empty when the IRI lies outside that published folder.
std::string local_path(std::string_view iri, std::string_view root_iri,
                       std::string_view root_path);

// Reads a whole RDF file of the given syntax with a base IRI, blank-node labels as written.
std::expected<std::vector<rdf::Quad>, std::string> read_rdf_file(const std::string& path,
                                                                 io::RdfFormat format,
                                                                 const std::string& base);

}  // namespace quarn::conformance
