#pragma once
// The loading side of Store.load: one producer thread parses the input into batches while the
// calling thread encodes and inserts every quad. A failure keeps every whole batch inserted
// before it: a store that writes each batch at once does so, the others take each batch in a
// commit scope of its own. With `bulk`, the load runs between the store's bulk begin
// and end, and the end runs whatever the load ended with. The producer's running out of
// memory is raised on the calling thread as std::bad_alloc. When the system refuses the
// producer its thread, the calling thread parses and inserts in turn, with the same quads,
// batches and errors.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "engine/error/request_error.h"
#include "io/producer.h"
#include "io/rdf_format.h"
#include "io/rdf_input.h"
#include "rdf/term.h"
#include "store/storage.h"
#include "util/cancel_flag.h"

namespace quarn::engine {

// The number of quads the store reported as new. When the input was opened from the file
// `path`, the file's own IRI (io::file_iri) is the base of the document unless it declares one,
// and its parse errors name the path. Quads of the input's default graph go to
// `graph` when one is given; quads in named or blank-node graphs keep theirs. A parse or read
// failure of the input is RdfParse, an encode or insert failure Storage; a producer that ran
// out of memory (even for sending its error) throws std::bad_alloc, one that did not end
// normally otherwise is the Message "a scoped thread panicked". A failure of the bulk end
// replaces the load's outcome. Once `cancel` is set the load stops as a failed one does
// (RequestError::interrupted()), keeping what it inserted before.
std::expected<std::uint64_t, RequestError> load_file(store::Storage& storage, io::RdfFormat format,
                                                     io::RdfInput input,
                                                     const std::optional<rdf::Term>& graph,
                                                     bool bulk,
                                                     std::optional<std::string> path = std::nullopt,
                                                     util::CancelFlag* cancel = nullptr);

// Runs `body` (a producer body) on the producer thread and inserts the quads it sends, as
// load_file does without bulk (`path` names the file in parse errors); the thread has ended on
// return. Without `own_thread` (a small input) the calling thread parses and inserts in turn.
std::expected<std::uint64_t, RequestError> load_from_producer(
    store::Storage& storage, std::function<void(io::ProducerChannel::Sender)> body,
    const std::optional<rdf::Term>& graph, const std::optional<std::string>& path,
    util::CancelFlag* cancel = nullptr, bool own_thread = true);

}  // namespace quarn::engine
