/*
 * Converts quads between RDF terms and term ids, one Storage call per term. The writing path
 * interns, so it can add terms to the store; the lookup path takes a const Storage and reports an
 * unknown term as an empty result, not an error. The decoding path checks each term against its
 * position before it goes on to the next id.
 */
#include "store/quad_codec.h"

#include "rdf/ntriples.h"
#include "util/error.h"

namespace quarn::store {
namespace {

// Decodes an id read from an index; an id without a term is corruption.
StorageResult<rdf::Term> decode_indexed(const Storage& storage, core::TermId id) {
  QUARN_TRY(auto term, storage.decode(id));
  if (!term) {
    return std::unexpected(
        StorageError::corruption("term " + id.debug() + " is indexed but not in the dictionary"));
  }
  return std::move(*term);
}

// Shared by subjects and graph names; a predicate is held to the stricter is_iri.
bool can_name_node(const rdf::Term& term) { return term.is_iri() || term.is_blank_node(); }

}  // namespace

StorageResult<EncodedQuad> encode_quad(Storage& storage, const rdf::Quad& quad) {
  EncodedQuad out;
  QUARN_TRY(out.subject, storage.intern(quad.subject));
  QUARN_TRY(out.predicate, storage.intern(quad.predicate));
  QUARN_TRY(out.object, storage.intern(quad.object));
  if (quad.graph_name) {
    QUARN_TRY(out.graph_name, storage.intern(*quad.graph_name));
  }
  return out;
}

StorageResult<std::optional<EncodedQuad>> lookup_quad(const Storage& storage,
                                                      const rdf::Quad& quad) {
  QUARN_TRY(auto subject, storage.lookup(quad.subject));
  QUARN_TRY(auto predicate, storage.lookup(quad.predicate));
  QUARN_TRY(auto object, storage.lookup(quad.object));
  std::optional<core::TermId> graph;
  if (quad.graph_name) {
    QUARN_TRY(graph, storage.lookup(*quad.graph_name));
    // Going on with an empty graph would turn the answer into the ids of a default-graph quad.
    if (!graph) return std::optional<EncodedQuad>();
  }
  // Tested after the lookups, so a storage error on the object is still reported when the subject
  // is unknown.
  if (!subject || !predicate || !object) return std::optional<EncodedQuad>();
  return EncodedQuad{*subject, *predicate, *object, graph};
}

StorageResult<bool> create_named_graph(Storage& storage,
                                       const std::optional<rdf::Term>& graph_name) {
  if (!graph_name) return false;
  QUARN_TRY(auto id, storage.intern(*graph_name));
  return storage.create_graph(id);
}

StorageResult<bool> insert_quad(Storage& storage, const rdf::Quad& quad) {
  // Nothing here takes the interned terms back when the insert fails or returns false.
  QUARN_TRY(auto encoded, encode_quad(storage, quad));
  return storage.insert(encoded);
}

StorageResult<rdf::Quad> decode_quad(const Storage& storage, const EncodedQuad& quad) {
  rdf::Quad out;
  QUARN_TRY(out.subject, decode_indexed(storage, quad.subject));
  // A literal as subject, say, ends the decode here, before the predicate's id is read.
  if (!can_name_node(out.subject)) {
    return std::unexpected(StorageError::corruption("quad subject decoded to " +
                                                    rdf::to_ntriples(out.subject) +
                                                    ", which cannot be a subject"));
  }
  QUARN_TRY(out.predicate, decode_indexed(storage, quad.predicate));
  if (!out.predicate.is_iri()) {
    return std::unexpected(StorageError::corruption("quad predicate decoded to a non-IRI"));
  }
  // An object may be any kind of term, so only a missing one is an error.
  QUARN_TRY(out.object, decode_indexed(storage, quad.object));
  if (quad.graph_name) {
    QUARN_TRY(auto graph, decode_indexed(storage, *quad.graph_name));
    if (!can_name_node(graph)) {
      return std::unexpected(StorageError::corruption("graph name decoded to " +
                                                      rdf::to_ntriples(graph) +
                                                      ", which cannot name a graph"));
    }
    out.graph_name = std::move(graph);
  }
  return out;
}

}  // namespace quarn::store
