// The built-in functions, casts and operators, evaluated through queries: each case is an
// expression and the term it must give ("error" for an expression error).
#include <cctype>

#include "eval_fixture.h"

namespace quarn::sparql {
namespace {

using testing::eval_expression;

// One row of a test table. Both strings are literals, and the comparison is byte for byte on the
// N-Triples text, so a case checks the lexical form as well as the value: 1.5 * 2 must print "3",
// not "3.0".
struct Case {
  // Pasted unescaped into a query, so the SPARQL parser still processes its backslashes. Only the
  // prefixes that select() declares can be used here.
  const char* expression;
  // An expression that yields anything but one row gives "no solution" from eval_expression, which
  // no case expects, so such a case fails.
  const char* expected;
};

// Expected terms may write a datatype as ^^xsd:name.
std::string expand(std::string s) {
  const std::string from = "^^xsd:";
  // Searching from the start again still terminates, because the replacement begins with ^^< and
  // so never contains the shorthand it replaces.
  for (std::size_t at; (at = s.find(from)) != std::string::npos;) {
    // The name runs up to the first non-letter. The cast to unsigned char matters because isalpha
    // is undefined for negative char values, which UTF-8 bytes can be.
    std::size_t end = at + from.size();
    while (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
    // The new text is built from s in full before replace changes it, so the offsets still refer
    // to the old contents. In the example above the name has 16 - 3 - 6 = 7 letters.
    s.replace(at, end - at,
              "^^<http://www.w3.org/2001/XMLSchema#" + s.substr(at + from.size(), end - at - from.size()) + ">");
  }
  return s;
}

// Runs each case as its own query over an empty dataset with a default configuration, so no case
// depends on another.
void run_cases(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the printed
  // expression tells which row of the table failed.
  for (const Case& c : cases) EXPECT_EQ(eval_expression(c.expression), expand(c.expected)) << c.expression;
}

TEST(FunctionTest, Strings) {
  // SUBSTR counts characters from 1. Start 1.5 and length 2.6 round to 2 and 3, which selects
  // positions 2 to 4, "234"; start 0 with length 3 covers positions 0 to 2, of which only 1 and 2
  // exist, "12". A second argument may be plain or carry the first one's language tag, but a plain
  // first argument does not accept a tagged second one.
  run_cases({
      {R"(UCASE("straße"))", R"("STRASSE")"},  // full case mapping, not per character
      {R"(LCASE("ÀB"@fr))", R"("àb"@fr)"},
      {R"(STRLEN("食べ物"))", R"("3"^^xsd:integer)"},
      {R"(SUBSTR("食べ物", 2, 1))", R"("べ")"},
      {R"(SUBSTR("12345", 1.5, 2.6))", R"("234")"},  // XPath rounding of start and length
      {R"(SUBSTR("12345", 0, 3))", R"("12")"},
      {R"(SUBSTR("abc"@en, 2))", R"("bc"@en)"},
      {R"(STRSTARTS("foobar"@en, "foo"))", R"("true"^^xsd:boolean)"},
      {R"(STRSTARTS("foobar", "foo"@en))", "error"},  // incompatible arguments
      {R"(CONTAINS("abc"@en, "b"@fr))", "error"},
      {R"(STRBEFORE("abc"@en, "c"))", R"("ab"@en)"},
      {R"(STRBEFORE("abc"@en, "z"))", R"("")"},
      {R"(STRAFTER("abc", "a"))", R"("bc")"},
      {R"(CONCAT("a"@en, "b"@en))", R"("ab"@en)"},
      {R"(CONCAT("a"@en, "b"))", R"("ab")"},
      {R"(CONCAT("a"@en--ltr, "b"@en--ltr))", R"("ab"@en--ltr)"},
      {R"(ENCODE_FOR_URI("Los Angeles/ü"))", R"("Los%20Angeles%2F%C3%BC")"},
      {R"(STRLANG("x", "en-GB"))", R"("x"@en-gb)"},
      {R"(LANG(STRLANG("x", "EN-GB")))", R"("en-gb")"},  // lower-cased where it is made
      {R"(LANG(STRLANGDIR("x", "AR", "rtl")))", R"("ar")"},
      {R"(STRLANG("x", "not a tag"))", "error"},
      {R"(STRLANGDIR("x", "ar", "rtl"))", R"("x"@ar--rtl)"},
      {R"(STRLANGDIR("x", "ar", "up"))", "error"},
      {R"(LANGDIR("x"@ar--rtl))", R"("rtl")"},
      {R"(LANGDIR(<http://e/>))", "error"},
      {R"(hasLANG(<http://e/>))", R"("false"^^xsd:boolean)"},
      {R"(LANGMATCHES("en-GB", "en"))", R"("true"^^xsd:boolean)"},
      {R"(LANGMATCHES("", "*"))", R"("false"^^xsd:boolean)"},
      {R"(STRDT("1", xsd:integer))", R"("1"^^xsd:integer)"},
      {R"(STR(<http://e/a>))", R"("http://e/a")"},
  });
}

TEST(FunctionTest, RegexAndReplace) {
  // Backslashes are read twice: \\. in the raw string is \. after SPARQL unescaping, and only then
  // a regex for a literal dot. The R"~( delimiter is needed where the expression itself contains
  // )" as in "(b)(c)", since that would end a plain raw string early.
  run_cases({
      {R"(REGEX("ABC", "b", "i"))", R"("true"^^xsd:boolean)"},
      {R"(REGEX("a\nb", "a.b"))", R"("false"^^xsd:boolean)"},
      {R"(REGEX("a\nb", "a.b", "s"))", R"("true"^^xsd:boolean)"},
      {R"(REGEX("x\nb", "^b$", "m"))", R"("true"^^xsd:boolean)"},
      {R"(REGEX("abc", "a b c", "x"))", R"("true"^^xsd:boolean)"},
      {R"(REGEX("a.c", ".", "q"))", R"("true"^^xsd:boolean)"},
      {R"(REGEX("abc", ".", "q"))", R"("false"^^xsd:boolean)"},
      {R"(REGEX("abc", "a", "k"))", "error"},          // unknown flag
      {R"(REGEX("abc", "(a"))", "error"},              // invalid pattern
      {R"~(REGEX("aa", "(a)\\1"))~", "error"},           // back-references cannot be matched
      {R"(REGEX(<http://e/a>, "a"))", "error"},
      {R"~(REPLACE("abcd", "(b)(c)", "$2$1"))~", R"("acbd")"},
      {R"(REPLACE("a.b", "\\.", "\\$"))", R"("a$b")"},
      {R"(REPLACE("ab"@en, "b", "c"))", R"("ac"@en)"},
      {R"(REPLACE("abc", "x*", "-"))", "error"},       // the pattern matches the empty string
      {R"(REPLACE("abc", "b", "$"))", "error"},        // malformed replacement
  });
}

// A pattern that makes a backtracking matcher take time exponential in the text length; the
// matcher here is linear, so this finishes at once.
TEST(FunctionTest, RegexTakesLinearTime) {
  // The "!" appended below makes the match fail at the very end, so a backtracking matcher would
  // try each way of splitting the 5000 letters between the nested repeats. No time is asserted; a
  // slow matcher would show as a test that does not finish.
  std::string text(5000, 'a');
  EXPECT_EQ(eval_expression("REGEX(\"" + text + "!\", \"^(a+)+$\")"),
            expand(R"("false"^^xsd:boolean)"));
  // The same trap built from overlapping alternatives instead of nested repeats: "aa" can be read
  // as one step or two, and the text has no "c" to finish on.
  EXPECT_EQ(eval_expression("REGEX(\"" + text + "!\", \"(a|aa)*c\")"),
            expand(R"("false"^^xsd:boolean)"));
}

TEST(FunctionTest, Digests) {
  // Digests are plain literals in lower-case hex, two digits per byte, so MD5 gives 32 characters
  // and SHA512 gives 128. A language-tagged argument is an error.
  run_cases({
      {R"(MD5("abc"))", R"("900150983cd24fb0d6963f7d28e17f72")"},
      {R"(SHA1("abc"))", R"("a9993e364706816aba3e25717850c26c9cd0d89d")"},
      {R"(SHA256("abc"))", R"("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")"},
      {R"(SHA384(""))",
       R"("38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b")"},
      {R"(SHA512("abc"))",
       R"("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f")"},
      {R"(MD5("abc"@en))", "error"},
  });
}

TEST(FunctionTest, NumbersAndCasts) {
  // Two roundings differ here. ROUND takes a half towards positive infinity, so -2.5 gives -2,
  // while fitting a result into 38 digits takes a half away from zero: an exact product of 5e-39
  // becomes 1e-38. A product of 1e-40 becomes 0, with no minus sign. Adding 0.5 to 38 nines rounds
  // up to a 39-digit integer part and is therefore an error.
  run_cases({
      {"1 + 2", R"("3"^^xsd:integer)"},
      {"1 / 2", R"("0.5"^^xsd:decimal)"},
      {"1 / 0", "error"},
      {"1.5 * 2", R"("3"^^xsd:decimal)"},
      {"ABS(-2.5)", R"("2.5"^^xsd:decimal)"},
      {"ROUND(-2.5)", R"("-2"^^xsd:decimal)"},
      {"CEIL(1.2)", R"("2"^^xsd:decimal)"},
      {R"(ABS("x"))", "error"},
      {R"(isNUMERIC("5"^^xsd:int))", R"("true"^^xsd:boolean)"},
      {R"(isNUMERIC("x"^^xsd:int))", R"("false"^^xsd:boolean)"},
      {R"(xsd:integer("12"))", R"("12"^^xsd:integer)"},
      {R"(xsd:integer("abc"))", "error"},
      {R"(xsd:boolean("1"))", R"("true"^^xsd:boolean)"},
      {R"(xsd:string(<http://e/a>))", R"("http://e/a")"},
      {R"(xsd:integer(<http://e/a>))", "error"},
      {R"(xsd:integer("1"@en))", "error"},
      // A decimal keeps 38 digits: a result with more is rounded (half away from zero) to 38
      // significant and 38 fractional digits; only an integer part past 38 digits is an error.
      {"100000000000000000000.0 + 0.00000000000000000001", R"("100000000000000000000"^^xsd:decimal)"},
      {"12345678901234567890.5 + 0.123456789012345678905",
       R"("12345678901234567890.623456789012345679"^^xsd:decimal)"},
      {"1 + 0.00000000000000000000000000000000000005",
       R"("1.0000000000000000000000000000000000001"^^xsd:decimal)"},
      {"-1 - 0.00000000000000000000000000000000000005",
       R"("-1.0000000000000000000000000000000000001"^^xsd:decimal)"},
      {"10000000000000000000 - 0.000000000000000000001", R"("10000000000000000000"^^xsd:decimal)"},
      {"12345678901234567890.5 * 1.00000000000000000001",
       R"("12345678901234567890.623456789012345679"^^xsd:decimal)"},
      {"0.00000000000000000005 * 0.0000000000000000001",
       R"("0.00000000000000000000000000000000000001"^^xsd:decimal)"},
      {"0.00000000000000000001 * -0.00000000000000000001", R"("0"^^xsd:decimal)"},
      {"99999999999999999999999999999999999999.0 + 0.5", "error"},
      {"99999999999999999999999999999999999999 * 10", "error"},
      {"100000000000000000000.00000000000000001 > 100000000000000000000", R"("true"^^xsd:boolean)"},
      {"CEIL(9999999999999999999999999999999999999.5)",
       R"("10000000000000000000000000000000000000"^^xsd:decimal)"},
      {"ROUND(-0.00000000000000000000000000000000000001)", R"("0"^^xsd:decimal)"},
      {R"(xsd:decimal("0.123456789012345678901234567890123456789"))",
       R"("0.12345678901234567890123456789012345679"^^xsd:decimal)"},
      {R"(xsd:decimal(" -123456789012345678901234567890.123456789 "))",
       R"("-123456789012345678901234567890.12345679"^^xsd:decimal)"},
      {R"(xsd:decimal("1234567890123456789012345678901234567890"))", "error"},
      {R"(xsd:decimal(1.0e-50))", R"("0"^^xsd:decimal)"},
      {R"(xsd:decimal(1.2345678901234567e20))", R"("123456789012345670000"^^xsd:decimal)"},
      {R"(YEAR("2011-01-10T14:45:13.815-05:00"^^xsd:dateTime))", R"("2011"^^xsd:integer)"},
      {R"(TZ("2011-01-10T14:45:13Z"^^xsd:dateTime))", R"("Z")"},
      {R"(TIMEZONE("2011-01-10T14:45:13"^^xsd:dateTime))", "error"},
  });
}

TEST(FunctionTest, ComparisonsAndLogic) {
  // Errors act as a third truth value: || and && still answer when the other operand decides the
  // result, and IN behaves like a chain of = joined by ||. So 2 IN (1, 1/0, 2) is true, but for 3
  // no member matches and the error remains. Different texts of an unknown datatype might denote
  // the same value, so = gives an error there, while identical texts are equal.
  run_cases({
      {"1 = 1.0", R"("true"^^xsd:boolean)"},
      {R"("NaN"^^xsd:double = "NaN"^^xsd:double)", R"("false"^^xsd:boolean)"},
      {R"("a"@en = "a")", R"("false"^^xsd:boolean)"},
      {R"(1 = "1")", R"("false"^^xsd:boolean)"},
      {R"("x"^^<http://e/t> = "y"^^<http://e/t>)", "error"},  // values of an unknown type
      {R"("x"^^<http://e/t> = "x"^^<http://e/t>)", R"("true"^^xsd:boolean)"},
      {R"("a" < "b")", R"("true"^^xsd:boolean)"},
      {R"("a"@en < "b"@en)", "error"},
      {R"(<http://e/a> < <http://e/b>)", "error"},
      {R"(TRIPLE(<http://e/a>, <http://e/p>, 1) = TRIPLE(<http://e/a>, <http://e/p>, 1.0))",
       R"("true"^^xsd:boolean)"},
      {"(1/0) || true", R"("true"^^xsd:boolean)"},
      {"(1/0) && false", R"("false"^^xsd:boolean)"},
      {"(1/0) || false", "error"},
      {R"(!"z"^^xsd:boolean)", "error"},  // an ill-typed boolean has no truth value
      {R"(!"")", R"("true"^^xsd:boolean)"},
      {"2 IN (1, 1/0, 2)", R"("true"^^xsd:boolean)"},
      {"3 IN (1, 1/0, 2)", "error"},
      {"COALESCE(1/0, ?unbound, 7)", R"("7"^^xsd:integer)"},
      {"IF(1/0, 1, 2)", "error"},
      {"sameTerm(1, 1.0)", R"("false"^^xsd:boolean)"},
  });
}

TEST(FunctionTest, TriplesAndTermTests) {
  // Functions with fresh results are checked by shape, since their values change between runs: a
  // UUID string has 32 hex digits and 4 hyphens, 36 characters. An unregistered function fails as
  // an expression error, leaving ?r unbound, rather than failing the whole query.
  run_cases({
      {"SUBJECT(TRIPLE(<http://e/s>, <http://e/p>, 1))", "<http://e/s>"},
      {"OBJECT(TRIPLE(<http://e/s>, <http://e/p>, 1))", R"("1"^^xsd:integer)"},
      {"TRIPLE(1, <http://e/p>, 1)", "error"},  // a literal cannot be the subject
      {"TRIPLE(<http://e/s>, 1, 1)", "error"},
      {"isTRIPLE(TRIPLE(<http://e/s>, <http://e/p>, <http://e/o>))", R"("true"^^xsd:boolean)"},
      {"SUBJECT(<http://e/s>)", "error"},
      {R"(IRI("x"))", "error"},  // no base IRI to resolve against
      {"isBLANK(BNODE())", R"("true"^^xsd:boolean)"},
      {"STRLEN(STRUUID())", R"("36"^^xsd:integer)"},
      {R"(STRSTARTS(STR(UUID()), "urn:uuid:"))", R"("true"^^xsd:boolean)"},
      {R"(DATATYPE(NOW()))", "<http://www.w3.org/2001/XMLSchema#dateTime>"},
      {"RAND() < 1", R"("true"^^xsd:boolean)"},
      {"<http://e/unregistered>(1)", "error"},
  });
}

// A relative reference resolves against the base, dot segments removed; an absolute one is
// taken as written, as the query parser and every reader take it.
TEST(FunctionTest, IriResolvesAgainstTheBase) {
  // The queries are built here because eval_expression starts its text with SELECT and leaves no
  // place for a BASE declaration.
  MemoryDataset empty;
  const std::pair<const char*, const char*> cases[] = {
      {"x", "http://e/dir/x"},
      {"./y/../x", "http://e/dir/x"},
      {"eXAMPLE://a/./b/../b/%63", "eXAMPLE://a/./b/../b/%63"},
  };
  for (auto [text, expected] : cases) {
    auto query = parse_query(std::string(R"(BASE <http://e/dir/> SELECT (IRI(")") + text + R"(") AS ?r) {})");
    ASSERT_TRUE(query) << text;
    auto results = evaluate_query(*query, empty, {});
    ASSERT_TRUE(results) << text;
    // next() wraps a solution twice: no item means the end of the results, and an item may hold an
    // error instead of a row. Both are ruled out before the row is read.
    auto row = results->solutions->next();
    ASSERT_TRUE(row && *row) << text;
    // An unbound ?r compares unequal to the expected term, so a failed IRI() call fails the test
    // here.
    EXPECT_EQ((**row)[0], rdf::Term::iri(expected)) << text;
  }
}

TEST(FunctionTest, CustomFunctionsByIri) {
  EvaluatorConfig config;
  config.register_function("http://e/f", [](std::span<const rdf::Term>) { return std::optional(testing::lit("first")); });
  // Registering the same IRI again replaces the earlier function, which the "second:" prefix makes
  // visible.
  config.register_function("http://e/f", [](std::span<const rdf::Term> args) {
    return std::optional(testing::lit("second:" + args[0].value()));
  });
  // An empty optional is how a custom function reports failure; the caller sees it as an
  // expression error.
  config.register_function("http://e/fails", [](std::span<const rdf::Term>) { return std::optional<rdf::Term>(); });
  EXPECT_EQ(eval_expression(R"(<http://e/f>("x"))", config), R"("second:x")");
  EXPECT_EQ(eval_expression(R"(<http://e/fails>("x"))", config), "error");
  // The failing argument ends the call before the function runs, so a function like the one above
  // can read args[0] without checking for errors.
  EXPECT_EQ(eval_expression(R"(<http://e/f>(1/0))", config), "error");  // arguments first
}

}  // namespace
}  // namespace quarn::sparql
