#pragma once
// The file: IRI of a local file, the base IRI of a document read from it: the URI the
// representation was retrieved from, as relative references in the document expect.
#include <string>
#include <string_view>

namespace quarn::io {

// "file://" and the file's absolute path (made absolute against the working directory, with
// "." and ".." segments removed lexically). Bytes that an IRI path cannot hold as they are
// (controls, space, "%", "#", "?", "<>\"{}|\\^`", malformed UTF-8, non-characters) are
// percent-encoded; other UTF-8 characters stay as they are.
std::string file_iri(std::string_view path);

}  // namespace quarn::io
