#pragma once
// A streaming JSON reader: pulls the input in steps of at most 4096 bytes, keeps at most
// `max_pending` unconsumed bytes (a token that does not fit is an input error), tracks the
// exact position of every token, and builds the document without recursion, refusing
// nesting deeper than `max_depth`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/jsonld/json_value.h"
#include "io/parse_error.h"
#include "io/quad_parser.h"

namespace quarn::io::jsonld {

// The reader proper, resumable. With `split` set, the items of the top-level array, or of the
// top-level object's "@graph" array when nothing but "@context" comes before "@graph", are
// handed out one by one as each is complete instead of being kept in the document.
class JsonReader {
 public:
  JsonReader(ByteSource& input, std::size_t max_pending, std::size_t max_depth, bool split)
      : read_(input), max_pending_(max_pending), max_depth_(max_depth), split_(split) {}

  struct Next {
    enum class Kind { Item, Document, End };
    Kind kind;
    JsonValue value;  // the item, or the document (without the items handed out)
  };
  std::expected<Next, RdfParseError> next();

  // Bytes read so far.
  std::uint64_t offset() const { return here_.offset; }

  // The top-level object as read so far (its "@context" while "@graph" items come out).
  const JsonObject* top_object() const;

 private:
  struct Frame {
    JsonValue value;
    std::string key;  // the key whose value is being read (objects)
  };

  bool in_split_array() const;
  // Makes at least `n` bytes available after pos_ when the input has them; returns whether
  // they are there, or the read error.
  std::expected<bool, RdfParseError> available(std::size_t n);
  std::expected<void, RdfParseError> skip_ws();
  std::expected<JsonValue, RdfParseError> scalar();
  std::expected<std::string, RdfParseError> string_token();
  std::expected<JsonValue, RdfParseError> number_token();
  std::expected<JsonValue, RdfParseError> literal_token(std::string_view word, JsonValue v);
  // Advances the position over `n` bytes of the buffer.
  void consume(std::size_t n);
  RdfParseError syntax(std::string message, std::size_t length = 1) const;
  RdfParseError syntax_at(std::string message, TextPosition start, TextPosition end) const;
  TextPosition after(std::size_t n) const;

  ByteSource& read_;
  std::size_t max_pending_;
  std::size_t max_depth_;
  bool split_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  TextPosition here_;
  std::vector<Frame> stack_;
  bool expect_value_ = true;
  bool finished_ = false;
};

// A whole document. JSON syntax errors are RdfParseError::JsonLdSyntax with the offending range; read
// failures and the buffer cap are RdfParseError::Io.
std::expected<JsonValue, RdfParseError> read_json(ByteSource& input, std::size_t max_pending = MAX_BUFFER,
                                                  std::size_t max_depth = MAX_NESTING);

// Convenience for whole texts already in memory (manifests, contexts in tests).
std::expected<JsonValue, RdfParseError> parse_json(std::string_view text);

}  // namespace quarn::io::jsonld
