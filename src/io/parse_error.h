#pragma once
// RdfParseError: the one error type of the RDF readers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn::io {

// A place in the input, every count from 0; the column counts characters.
struct TextPosition {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;  // bytes from the start of the input
};

struct TextRange {
  TextPosition start;
  TextPosition end;
};

struct RdfParseError {
  enum class Kind {
    Io,            // reading the input failed (buffer cap and decompression errors included)
    JsonLdSyntax,  // the JSON or JSON-LD parser rejected the document (position optional)
    TextSyntax,    // N-Triples, N-Quads, Turtle, TriG or N3 syntax error (position required)
    RdfXmlSyntax,  // the RDF/XML parser or its XML reader rejected the document
    Message,       // one of the reader's own statement checks failed
    OutOfMemory,   // an allocation failed while the input was read
  };
  Kind kind = Kind::Message;
  std::string message;
  std::optional<TextRange> location;
  // The name of the input (a file's path), when the reader's caller knows one.
  std::string source;

  static RdfParseError io(std::string message);
  // An Io error: a token (or a text or literal being read) grew past `max` bytes at `at`.
  static RdfParseError buffer_limit(std::size_t max, TextPosition at);
  static RdfParseError text_syntax(std::string message, TextRange location);
  static RdfParseError json_ld_syntax(std::string message, std::optional<TextRange> location);
  static RdfParseError rdf_xml_syntax(std::string message);
  static RdfParseError plain(std::string message);
  static RdfParseError out_of_memory();

  // The display form: the source and ": " when there is one, then the position (shown from 1)
  // and the message.
  std::string to_string() const;
  // The same without the words "Parser error" before the position ("at line 2 column 5: ..."),
  // for a caller whose own text already says that the input does not parse.
  std::string detail() const;

 private:
  std::string placed_message(const char* lead) const;
};

}  // namespace quarn::io
