#include "io/parse_error.h"

#include <gtest/gtest.h>

namespace quarn::io {
namespace {

// Start first, then end, each as line, column and offset; the offsets never reach the expected
// texts.
TextRange range(std::uint64_t l1, std::uint64_t c1, std::uint64_t o1, std::uint64_t l2,
                std::uint64_t c2, std::uint64_t o2) {
  return TextRange{TextPosition{l1, c1, o1}, TextPosition{l2, c2, o2}};
}

TEST(RdfParseError, DisplayFormsCountFromOne) {
  struct Case {
    RdfParseError error;
    const char* shown;
  } cases[] = {
      {RdfParseError::text_syntax("bad", range(0, 4, 4, 0, 5, 5)), "Parser error at line 1 column 5: bad"},
      {RdfParseError::text_syntax("bad", range(2, 0, 30, 2, 0, 30)), "Parser error at line 3 column 1: bad"},
      {RdfParseError::text_syntax("bad", range(1, 2, 12, 1, 9, 19)),
       "Parser error at line 2 between columns 3 and 10: bad"},
      {RdfParseError::text_syntax("bad", range(0, 7, 7, 2, 1, 40)),
       "Parser error between line 1 column 8 and line 3 column 2: bad"},
      {RdfParseError::json_ld_syntax("bad", range(1, 2, 12, 1, 9, 19)),
       "Parser error at line 2 between columns 3 and column 10: bad"},
      {RdfParseError::json_ld_syntax("bad", std::nullopt), "bad"},
      {RdfParseError::io("unexpected end of gzip stream"), "unexpected end of gzip stream"},
      {RdfParseError::buffer_limit(16777216, TextPosition{3, 7, 100}),
       "Parser error at line 4 column 8: Reached the buffer maximal size of 16777216"},
      {RdfParseError::rdf_xml_syntax("error while parsing IRI 'x': y"), "error while parsing IRI 'x': y"},
      {RdfParseError::plain("literals are not allowed in regular RDF subjects"),
       "literals are not allowed in regular RDF subjects"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.shown);
}

}  // namespace
}  // namespace quarn::io
