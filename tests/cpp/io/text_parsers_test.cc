// The N-Triples, N-Quads, Turtle and TriG parsers behind the reader.
#include <gtest/gtest.h>

#include <cstring>

#include "parse_helpers.h"

namespace quarn::io {
namespace {

using testing::nquads;
using testing::parse_all;
using testing::parse_text;
using testing::TrickleSource;

// A raw string, so the backslash escapes reach the parser undecoded. Reading it byte by byte cuts
// through UTF-8 sequences such as the é of the prefix, through escapes, and through delimiters of
// several characters such as <<(, {| and the triple quotes.
constexpr const char* RICH_TURTLE = R"(@prefix ex: <http://example.org/> .
@base <http://example.org/base/> .
PREFIX pé: <http://example.org/accent/>
VERSION "1.2"
<rel> a ex:Thing ; ex:label "caf\u00e9 \"x\""@fr , 'it\'s'@en-GB--ltr , """long
string"""^^ex:dt ; ex:n 42 , -4.5e10 , .5 , true ;
  ex:list ( 1 ( ex:a ) [ ex:b "c" ] ) ; pé:local\.name_:x%20y ex:o .
[] ex:p [ ex:q _:b1 ] .
_:b1 ex:r <<( ex:s ex:p "t" )>> .
<< ex:s ex:p ex:o ~ ex:r1 >> ex:since 2020 .
ex:s ex:p ex:o ~ ex:r2 {| ex:by ex:me |} {| ex:at 1 |} .
)";

// Parses the same document once whole and once in single bytes and expects the same quads in the
// same order. The whole parse is then checked against known lines, since two equal results could
// still both be wrong.
TEST(TextParsers, TokensSplitAcrossReadsParseAsWhole) {
  auto whole = parse_text(RdfFormat::Turtle, RICH_TURTLE);
  // One byte per read: every token meets a read boundary.
  auto trickled = parse_all(RdfFormat::Turtle, std::make_unique<TrickleSource>(RICH_TURTLE, 1));
  ASSERT_TRUE(whole.has_value()) << whole.error().to_string();
  ASSERT_TRUE(trickled.has_value()) << trickled.error().to_string();
  ASSERT_EQ(whole->size(), trickled->size());
  // Anonymous nodes get random labels: compare everything else.
  auto erase_blanks = [](std::string text) {
    // Replaces each label up to the next space or bracket, so "_:b7 <p>" becomes "_:x <p>". The
    // search goes on two characters later, behind the "_:" just written, or it would find the same
    // place forever. The IRI ending in local.name_:x%20y is cut as well, but alike in both texts.
    for (std::size_t at = text.find("_:"); at != std::string::npos; at = text.find("_:", at + 2)) {
      std::size_t end = text.find_first_of(" )", at);
      text.replace(at, end - at, "_:x");
    }
    return text;
  };
  EXPECT_EQ(erase_blanks(nquads(*whole)), erase_blanks(nquads(*trickled)));
  // The unedited text is needed here, because erase_blanks would have cut the accent IRI that is
  // looked for below.
  std::string text = nquads(*whole);
  // These pin what the parser changes and what it keeps. Escapes are decoded, language tags
  // lowercased and relative IRIs resolved, while numbers keep their spelling: .5 stays ".5" and
  // only gains its datatype. The annotated triple has to appear as a line of its own beside its
  // reifier.
  for (const char* expected : {
           "<http://example.org/base/rel> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://example.org/Thing> .",
           "\"caf\xc3\xa9 \\\"x\\\"\"@fr",
           "\"it's\"@en-gb--ltr",
           "\"long\\nstring\"^^<http://example.org/dt>",
           "\"-4.5e10\"^^<http://www.w3.org/2001/XMLSchema#double>",
           "\".5\"^^<http://www.w3.org/2001/XMLSchema#decimal>",
           "<http://example.org/accent/local.name_:x%20y>",
           "<<( <http://example.org/s> <http://example.org/p> \"t\" )>>",
           "<http://example.org/r1> <http://www.w3.org/1999/02/22-rdf-syntax-ns#reifies> <<( <http://example.org/s> <http://example.org/p> <http://example.org/o> )>> .",
           "<http://example.org/r2> <http://example.org/by> <http://example.org/me> .",
           "<http://example.org/s> <http://example.org/p> <http://example.org/o> .",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
}

// Each document goes to a syntax with graphs and to its sibling without them. The sibling has to
// report an error and not drop the graph name, which would silently move the triple to the default
// graph.
TEST(TextParsers, GraphsAreAcceptedOnlyWhereTheSyntaxHasThem) {
  const std::string quad_line = "<http://e/s> <http://e/p> <http://e/o> <http://e/g> .\n";
  auto as_triples = parse_text(RdfFormat::NTriples, quad_line);
  ASSERT_FALSE(as_triples.has_value());
  EXPECT_EQ(as_triples.error().kind, RdfParseError::Kind::TextSyntax);
  auto as_quads = parse_text(RdfFormat::NQuads, quad_line);
  ASSERT_TRUE(as_quads.has_value());
  EXPECT_EQ(nquads(*as_quads), quad_line);

  // The same quad as quad_line in block form, so both syntaxes are compared with one expected
  // text.
  const std::string block = "<http://e/g> { <http://e/s> <http://e/p> <http://e/o> }\n";
  auto as_turtle = parse_text(RdfFormat::Turtle, block);
  ASSERT_FALSE(as_turtle.has_value());
  EXPECT_EQ(as_turtle.error().kind, RdfParseError::Kind::TextSyntax);
  auto as_trig = parse_text(RdfFormat::TriG, block);
  ASSERT_TRUE(as_trig.has_value());
  EXPECT_EQ(nquads(*as_trig), quad_line);

  // Triples of the triple syntaxes sit in the default graph.
  for (RdfFormat format : {RdfFormat::NTriples, RdfFormat::Turtle}) {
    auto triples = parse_text(format, "<http://e/s> <http://e/p> <http://e/o> .\n");
    ASSERT_TRUE(triples.has_value());
    ASSERT_EQ(triples->size(), 1u);
    EXPECT_FALSE((*triples)[0].graph_name.has_value());
  }
}

// Shown lines and columns count from one, and the end column is the one after the token: in the
// first case 12 fills columns 27 and 28 and is shown as 27 to 29. A single character is shown with
// one column. In the case with é the stray ? is character 35, though it is byte 38 of the line.
TEST(TextParsers, SyntaxErrorsShowWhereTheyAre) {
  struct Case {
    RdfFormat format;
    const char* text;
    const char* shown;
  } cases[] = {
      {RdfFormat::NTriples, "<http://e/s> <http://e/p> <http://e/o> .\n<http://e/s> <http://e/p> 12 .\n",
       "Parser error at line 2 between columns 27 and 29: expected an object"},
      {RdfFormat::NTriples, "<http://e/s> <http://e/p> <http://e/o> . ?\n",
       "Parser error at line 1 column 42: unexpected character"},
      {RdfFormat::NQuads, "<http://e/s> <http://e/p> <http://e/o> . <http://e/s> <http://e/p> <http://e/o> .\n",
       "Parser error at line 1 between columns 42 and 54: expected the end of the line"},
      {RdfFormat::Turtle, "@prefix ex: <http://e/> .\nex:s ex:p ex:o ;\n  ex:q nope:o .\n",
       "Parser error at line 3 between columns 8 and 14: undefined prefix 'nope:'"},
      // Columns count characters, not bytes.
      {RdfFormat::Turtle, "<http://e/\xc3\xa9> <http://e/p> \"\xc3\xa9\xc3\xa9\" ;; ? .\n",
       "Parser error at line 1 column 35: unexpected character"},
      {RdfFormat::Turtle, "<http://e/s> <http://e/p> \"open\n",
       "Parser error at line 1 between columns 27 and 32: line break in a string"},
      {RdfFormat::Turtle, "<http://e/s> <http://e/p> \"\"\"a\nb\nc\n",
       "Parser error between line 1 column 27 and line 4 column 1: unterminated string"},
      {RdfFormat::Turtle, "<s> <http://e/p> <http://e/o> .\n",
       "Parser error at line 1 between columns 1 and 4: relative IRI <s> without a base IRI"},
      {RdfFormat::NTriples, "<s> <http://e/p> <http://e/o> .\n",
       "Parser error at line 1 between columns 1 and 4: relative IRI <s> (N-Triples and N-Quads need absolute IRIs)"},
      // A CR, a LF and a CRLF each end one line, in the comments and long strings of Turtle too.
      {RdfFormat::NTriples, "<http://e/s> <http://e/p> <http://e/o> .\r<http://e/s> <http://e/p> 12 .\r",
       "Parser error at line 2 between columns 27 and 29: expected an object"},
      {RdfFormat::NQuads, "<http://e/s> <http://e/p> \"a\" .\r\n\r\r\n\n<http://e/s> <http://e/p> <http://e/o> <g> .\r",
       "Parser error at line 5 between columns 40 and 43: relative IRI <g> (N-Triples and N-Quads need absolute IRIs)"},
      {RdfFormat::NTriples, "# a comment\r<http://e/s> <http://e/p> <http://e/o> . <http://e/s>\r",
       "Parser error at line 2 between columns 42 and 54: expected the end of the line"},
      {RdfFormat::Turtle, "# a comment\r\n# another\r<http://e/s> <http://e/p> nope:o .\r",
       "Parser error at line 3 between columns 27 and 33: undefined prefix 'nope:'"},
      {RdfFormat::TriG, "<http://e/g> {\r<http://e/s> <http://e/p> \"\"\"a\rb\r\nc\n",
       "Parser error between line 2 column 27 and line 5 column 1: unterminated string"},
      {RdfFormat::N3, "@prefix : <http://e/> .\r:s :p :o .\r:s :p ?\r",
       "Parser error at line 3 column 7: expected a variable name after '?'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_text(c.format, c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, RdfParseError::Kind::TextSyntax);
    EXPECT_EQ(parsed.error().to_string(), c.shown);
  }
}

// A token that runs onto the next lines, after a line longer than the parser's read steps, is
// still placed in characters: by its end the buffer has dropped that line's start.
TEST(TextParsers, ColumnsCountCharactersOnLinesLongerThanTheBuffer) {
  // The lengths run from a line that fits any buffer to one of about 40,000 characters, which is
  // 120,000 bytes in the wide document.
  for (std::size_t length : {10u, 5000u, 40000u}) {
    // Builds a literal of the given length followed by a long string that is never closed. That
    // string opens at column length + 31, so at column 41 for length 10, and the error has to
    // point back there from a later line.
    auto document = [&](const std::string& character) {
      std::string line = "<http://e/s> <http://e/p> \"";
      for (std::size_t i = 0; i < length; ++i) line += character;
      return line + "\", \"\"\"a\nb\n";
    };
    SCOPED_TRACE(length);
    for (RdfFormat format : {RdfFormat::Turtle, RdfFormat::TriG}) {
      // The wide document repeats a character of three bytes, the narrow one a character of one
      // byte. Equal messages mean that columns count characters: counted in bytes, the long string
      // would open at column 61 instead of 41 for length 10.
      auto wide = parse_text(format, document("\xef\xbb\xbf"));
      auto narrow = parse_text(format, document("e"));
      ASSERT_FALSE(wide.has_value());
      ASSERT_FALSE(narrow.has_value());
      EXPECT_EQ(wide.error().to_string(), narrow.error().to_string());
    }
  }
}

TEST(TextParsers, RelativeIrisResolveAgainstTheBaseExceptInLineSyntaxes) {
  // The three forms resolve differently: a/../b replaces the last path segment and drops the dot
  // segment, while #p and ?q keep the whole path of the base.
  auto turtle = parse_text(RdfFormat::Turtle, "<a/../b> <#p> <?q> .\n", "http://example.org/dir/doc");
  ASSERT_TRUE(turtle.has_value()) << turtle.error().to_string();
  EXPECT_EQ(nquads(*turtle),
            "<http://example.org/dir/b> <http://example.org/dir/doc#p> <http://example.org/dir/doc?q> .\n");
  // N-Triples is parsed without a base: a relative IRI stays an error.
  EXPECT_FALSE(parse_text(RdfFormat::NTriples, "<a> <http://e/p> <http://e/o> .\n",
                          "http://example.org/").has_value());
  // All IRIs of this document are absolute, so the base is never needed, yet a base that does not
  // parse is still reported. The kind is Message, because the fault is not in the text.
  auto bad_base = parse_text(RdfFormat::Turtle, "<http://e/s> <http://e/p> <http://e/o> .\n", "not a base");
  ASSERT_FALSE(bad_base.has_value());
  EXPECT_EQ(bad_base.error().kind, RdfParseError::Kind::Message);
}

// A parser that recursed without a bound would exhaust the stack on these documents. Each one
// closes everything it opens, so the depth is the only thing to object to, and each repeats a
// different nested form, since each form needs to count towards the bound.
TEST(TextParsers, DeepNestingIsASyntaxErrorNotACrash) {
  const std::size_t depth = 100000;
  auto repeat = [](const char* piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
  };
  struct Case {
    RdfFormat format;
    std::string text;
  } cases[] = {
      {RdfFormat::Turtle, "<http://e/s> <http://e/p> " + repeat("(", depth) + repeat(")", depth) + " .\n"},
      {RdfFormat::Turtle, "<http://e/s> <http://e/p> " + repeat("[ <http://e/p> ", depth) + "1" + repeat("]", depth) + " .\n"},
      {RdfFormat::Turtle, "<http://e/s> <http://e/p> " + repeat("<<( <http://e/s> <http://e/p> ", depth) + "1" + repeat(" )>>", depth) + " .\n"},
      {RdfFormat::Turtle, repeat("<< ", depth) + "<http://e/s>" + repeat(" <http://e/p> 1 >>", depth) + " <http://e/p> 1 .\n"},
      {RdfFormat::TriG, "<http://e/s> <http://e/p> 1 " + repeat("{| <http://e/p> 1 ", depth) + repeat("|}", depth) + " .\n"},
      {RdfFormat::NTriples, "<http://e/s> <http://e/p> " + repeat("<<( <http://e/s> <http://e/p> ", depth) + "\"x\"" + repeat(" )>>", depth) + " .\n"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_text(c.format, c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, RdfParseError::Kind::TextSyntax);
    // Checks the reason too, because any other syntax error would have the same kind.
    EXPECT_NE(parsed.error().message.find("too deep"), std::string::npos) << parsed.error().message;
  }
  // Nesting within the bound is fine.
  auto moderate = parse_text(RdfFormat::Turtle, "<http://e/s> <http://e/p> " + repeat("(", 200) + repeat(")", 200) + " .\n");
  EXPECT_TRUE(moderate.has_value());
  // The bound is on depth, not on how many nested forms a document holds.
  auto many = parse_text(RdfFormat::Turtle, "<http://e/s> <http://e/p> " +
                                                repeat("( 1 ) , [ <http://e/p> 1 ] , ", 2000) + "1 .\n");
  // The 4,000 collections and property lists open and close one after the other, never inside each
  // other. A depth count that did not fall again at each closing bracket would refuse this
  // document.
  EXPECT_TRUE(many.has_value()) << many.error().to_string();
}

TEST(TextParsers, TheBufferCapBoundsATokenNotTheDocument) {
  // Written out as a number so that it matches the number in the expected message.
  const std::size_t cap = 16777216;
  std::string huge = "<http://e/s> <http://e/p> \"" + std::string(cap + 1, 'x') + "\" .\n";
  auto refused = parse_text(RdfFormat::Turtle, huge);
  ASSERT_FALSE(refused.has_value());
  // Hitting the cap is reported as Io, not as a syntax error, but still with a location.
  EXPECT_EQ(refused.error().kind, RdfParseError::Kind::Io);
  EXPECT_EQ(refused.error().message, "Reached the buffer maximal size of 16777216");
  ASSERT_TRUE(refused.error().location);
  // Locations count lines from zero, so this is the first line; only the shown text counts from
  // one.
  EXPECT_EQ(refused.error().location->start.line, 0u);
  EXPECT_GT(refused.error().location->start.column, 27u);  // inside the literal

  // The cap bounds the bytes not yet consumed, not a statement: a statement longer than the
  // cap streams its triples.
  std::string long_statement = "<http://e/s> <http://e/p> 1";
  std::size_t objects = 1;
  // Each round adds three bytes and one object to the 27 bytes of the start, until the text is
  // longer than the cap. That gives 5,592,398 objects, counting the one already there.
  for (; long_statement.size() <= cap; ++objects) long_statement += ", 1";
  // Uses the reader directly, so that the millions of quads are counted one at a time and not
  // collected in a list.
  RdfReader reader(RdfFormat::Turtle, std::nullopt, false, memory_input(long_statement + " .\n"));
  std::size_t read = 0;
  for (;;) {
    auto quad = reader.next_quad();
    ASSERT_TRUE(quad.has_value()) << quad.error().to_string();
    // An empty optional inside a successful result marks the end of the document; an error would
    // have failed the assertion before.
    if (!*quad) break;
    ++read;
  }
  EXPECT_EQ(read, objects);

  std::string many;
  std::size_t count = 0;
  while (many.size() <= cap + 1000) {
    // The running number makes each literal different and is at the same time the count of
    // statements expected back.
    many += "<http://e/s> <http://e/p> \"statement " + std::to_string(count++) + "\" .\n";
  }
  for (RdfFormat format : {RdfFormat::NTriples, RdfFormat::Turtle}) {
    auto parsed = parse_text(format, many);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    EXPECT_EQ(parsed->size(), count);
  }
}

// Serves a long document and counts what it has served.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // Hands out as much as fits in the caller's buffer. Once everything is served it returns 0,
  // which is the end of the input.
  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - served_);
    std::memcpy(out, bytes_.data() + served_, n);
    served_ += n;
    return n;
  }
  std::size_t served() const { return served_; }

 private:
  std::string bytes_;
  // Never exceeds the size of bytes_, so the subtraction in read cannot wrap around.
  std::size_t served_ = 0;
};

TEST(TextParsers, TriplesAreHandedOutBeforeTheirStatementEnds) {
  const char* shapes[] = {
      "<http://e/s> <http://e/p> 1",                // an object list
      "<http://e/s> <http://e/p> ( 1",              // a collection
      "<http://e/s> <http://e/p> [ <http://e/q> 1",  // a blank-node property list
  };
  for (const char* start : shapes) {
    std::string doc = start;
    // Members of a collection are separated by blanks, objects of a list by commas. In the third
    // shape the commas add objects inside the open bracket.
    const char* more = doc.find('(') != std::string::npos ? " 1" : ", 1";
    while (doc.size() < 4'000'000) doc += more;
    auto source = std::make_unique<CountingSource>(doc);
    // The reader takes over the source, so the pointer is kept from before the move. It holds as
    // long as the reader lives, which is until the end of the round.
    CountingSource* counter = source.get();
    RdfReader reader(RdfFormat::Turtle, std::nullopt, false, std::move(source));
    // The document never closes its statement, so a parser that waited for the final dot would
    // read all of it before answering.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.next_quad().has_value()) << start;
    // Less than 100,000 of about 4,000,000 bytes may be read for the first three results. The
    // margin leaves room for reading ahead in blocks.
    EXPECT_LT(counter->served(), 100'000u) << start;
  }
}

// Both documents are the same text, so labels made from the position or from a counter that
// restarts with each document would collide here. Merging two documents would then join nodes that
// have nothing to do with each other.
TEST(TextParsers, AnonymousBlankNodesDifferBetweenDocuments) {
  auto first = parse_text(RdfFormat::Turtle, "[] <http://e/p> [] .\n");
  auto second = parse_text(RdfFormat::Turtle, "[] <http://e/p> [] .\n");
  ASSERT_TRUE(first.has_value() && second.has_value());
  const rdf::Term& a = (*first)[0].subject;
  EXPECT_NE(a, (*first)[0].object);
  EXPECT_NE(a, (*second)[0].subject);
  EXPECT_NE((*first)[0].object, (*second)[0].object);
}

}  // namespace
}  // namespace quarn::io
