#pragma once
// The producer of a load of N-Triples or N-Quads on several threads: the input is cut into
// chunks of whole lines (line_chunks.h) that worker threads parse apart, and the quads are
// sent in input order in batches of QUAD_BATCH_SIZE, exactly as one parser reading the input
// would send them: the same quads, the same batches, the same error after the same quads.
//
// A chunk is sent once the next chunk with a statement parsed too, with the chunks between (a
// parser reads the token after a statement before it hands the statement out, and blank lines
// and comments may lie between), or once no statement follows it. When a chunk fails apart (a
// syntax error, or a statement running across its end), or the input ends early (a read
// error, a line past the buffer cap), one parser reads on from the oldest chunk not sent
// through the rest of the input and sends what it reads: what a failing input sends is the one
// parser's own.
#include <cstddef>

#include "io/batch_sender.h"
#include "io/blank_node_labels.h"
#include "io/rdf_input.h"

namespace quarn::io {

// About 450 statements of the benchmark data: small enough that the chunks in flight hold
// little, large enough that handing one over costs little beside its parse.
inline constexpr std::size_t LINE_CHUNK_BYTES = 64 * 1024;

// Sends the quads of `input` (N-Quads when `quads`) through `out`, its blank nodes replaced
// through `labels`, parsed on `workers` threads besides the calling one (with none, the calling
// thread parses it all), in chunks of about `chunk_bytes`; the threads start with the second
// chunk, so an input of one chunk starts none. False when the receiver has gone.
bool send_lines_in_parallel(QuadSink& out, RdfInput input, bool quads,
                            const BlankNodeLabels& labels, std::size_t workers,
                            std::size_t chunk_bytes = LINE_CHUNK_BYTES);

}  // namespace quarn::io
