#pragma once
// Turning quads of RDF terms into EncodedQuads and back through any Storage, so that callers
// never handle a term dictionary themselves. Stateless; only Storage operations are used.
#include <optional>

#include "rdf/term.h"
#include "store/storage.h"

namespace quarn::store {

// Interns subject, predicate, object and (unless default) the graph name, in that order.
// The first error ends it; terms interned before it keep their ids.
StorageResult<EncodedQuad> encode_quad(Storage& storage, const rdf::Quad& quad);
// The quad's ids if every term has one; nothing otherwise. Creates nothing.
StorageResult<std::optional<EncodedQuad>> lookup_quad(const Storage& storage,
                                                      const rdf::Quad& quad);
// Registers a named graph (false for the default graph, which is not touched).
StorageResult<bool> create_named_graph(Storage& storage,
                                       const std::optional<rdf::Term>& graph_name);
// encode_quad, then Storage::insert.
StorageResult<bool> insert_quad(Storage& storage, const rdf::Quad& quad);
// The quad of an EncodedQuad; an id without a term, or a term in a position it cannot
// hold, is a Corruption error.
StorageResult<rdf::Quad> decode_quad(const Storage& storage, const EncodedQuad& quad);

}  // namespace quarn::store
