#pragma once
// Opening an RDF file as a stream of bytes: plain, or inflated from gzip (every member).
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "io/byte_source.h"

namespace quarn::io {

// An owned reader of the bytes of one input; dropping it closes the file.
using RdfInput = std::unique_ptr<ByteSource>;

// A file that could not be opened; the message reads "opening {path}: {reason}". The
// operating system's error number, when the reason is one (0 otherwise).
struct OpenError {
  std::string message;
  int error_number = 0;
  std::string reason;  // the message's reason alone
};

// Opens the file read-only; a directory fails as the operating system's EISDIR. Plain: an 8 KiB file buffer under a 64 KiB buffer. When the name
// ends in .gz or .gzip: the 8 KiB file buffer, a gzip decoder (32 KiB input buffer, every
// member, CRC-32 and length checked) and the 64 KiB buffer. Nothing is read yet: a bad gzip
// header shows at the first read.
std::expected<RdfInput, OpenError> open_rdf_input(std::string_view path);

// The file alone behind an 8 KiB buffer, without decompression.
std::expected<RdfInput, OpenError> open_plain_input(std::string_view path);

// A reader of `inner` through a buffer of `capacity` bytes; a read at least as large as the
// buffer, asked while the buffer is empty, goes straight to `inner`.
RdfInput buffered(RdfInput inner, std::size_t capacity);

// The gzip decoder over `inner`, with an input buffer of 32 KiB.
RdfInput gzip_decoder(RdfInput inner);

// `inner` without the UTF-8 byte-order mark (EF BB BF) it may start with.
RdfInput without_byte_order_mark(RdfInput inner);

// A source over bytes held in memory (tests and in-memory documents).
RdfInput memory_input(std::string bytes);
// The same over bytes that others hold too.
RdfInput memory_input(std::shared_ptr<const std::string> bytes);

}  // namespace quarn::io
