// The fn:, afn: and spif: functions, called from SPARQL queries over a store.
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/extensions/geometry_tables.h"
#include "engine/extensions/new_evaluator.h"
#include "engine_fixture.h"
#include "functions/functions_table.h"

namespace quarn::engine {
namespace {

using testing::answer;
using Rows = std::vector<std::string>;

// These follow the PREFIXES text that answer() puts in front, so a query here can use the ":" and
// rdf: names as well.
constexpr const char* FUNCTION_PREFIXES =
    "PREFIX fn: <http://www.w3.org/2005/xpath-functions#> "
    "PREFIX afn: <http://jena.apache.org/ARQ/function#> "
    "PREFIX spif: <http://spinrdf.org/spif#> "
    "PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> ";

// Expected results in N-Triples form; "" is no result (the call's expression error leaves
// ?r unbound).
std::string S(std::string text) { return "\"" + text + "\""; }
// The number is given as text, so the exact lexical form is compared and not just the value.
std::string I(std::string n) { return "\"" + n + "\"^^<http://www.w3.org/2001/XMLSchema#integer>"; }
// Text rather than a double lets a case tell "-0" from "0" and pin how many digits are written.
std::string D(std::string n) { return "\"" + n + "\"^^<http://www.w3.org/2001/XMLSchema#double>"; }
std::string B(bool b) {
  return std::string("\"") + (b ? "true" : "false") + "\"^^<http://www.w3.org/2001/XMLSchema#boolean>";
}
// This differs from S(""), which is a pair of quote characters: a call returning an empty string
// and a call without a result can't be confused.
const std::string NONE;

// The call is SPARQL source pasted into a BIND, and the expected value is the printed term or
// NONE.
struct Case {
  std::string call;
  std::string expected;
};

// ?lang is "abc"@en, ?triple a triple term.
const char* DATA = ":a :p \"abc\"@en ; :t <<( :a :p :b )>> .";

// Evaluates one call in a query whose pattern matches the test data once, so a single row is
// expected whether or not the call succeeds. Anything else comes back as descriptive text, which
// then shows up in the failed comparison.
std::string result_of(const store::Storage& storage, const std::string& call) {
  Rows rows = answer(storage, std::string(FUNCTION_PREFIXES) +
                                  "SELECT ?r WHERE { :a :p ?lang ; :t ?triple BIND(" + call +
                                  " AS ?r) }");
  if (rows.size() != 1) return "rows: " + std::to_string(rows.size()) + (rows.empty() ? "" : " " + rows[0]);
  // A failed call leaves ?r unbound, and answer() prints a row without bindings as an empty
  // string.
  if (rows[0].empty()) return NONE;
  // A query-level failure also arrives as one string, starting with "error: ", and ends up here,
  // so it isn't mistaken for a call without a result.
  if (!rows[0].starts_with("?r=")) return "unexpected: " + rows[0];
  return rows[0].substr(3);
}

// One store serves the whole table, and the call text is attached to each comparison to identify
// the failing row.
void check(const std::vector<Case>& cases) {
  auto storage = testing::load_trig(DATA);
  for (const Case& c : cases) EXPECT_EQ(result_of(*storage, c.call), c.expected) << c.call;
}

// Mappings may change the length: ß becomes SS. Lower-casing picks the final sigma at the end of a
// word, for both words of 'ΣΑΣ ΣΑΣ', but titleCase does not. unCamelCase puts a space before an
// upper-case letter unless it comes first, so 'XMLParser' gives "X M L Parser", and 'a B' ends up
// with two spaces because the existing one is kept.
TEST(ExtensionFunctions, CaseMapping) {
  check({
      {"fn:upper-case(?lang)", S("ABC")},
      {"fn:upper-case('straße')", S("STRASSE")},
      {"spif:upperCase('ß')", S("SS")},
      {"fn:lower-case('ΟΔΟΣ')", S("οδος")},
      {"spif:lowerCase('ΣΑΣ ΣΑΣ')", S("σας σας")},
      {"fn:lower-case('İ')", S("i̇")},
      {"fn:upper-case(?triple)", NONE},
      {"fn:upper-case()", NONE},
      {"spif:titleCase('hELLO wORLD')", S("Hello World")},
      {"spif:titleCase('o-neil SMITH')", S("O-neil Smith")},
      {"spif:titleCase('ßa\\u3000ΣΑΣ')", S("SSa\u3000Σασ")},  // no final sigma
      {"spif:unCamelCase('camelCaseString')", S("camel Case String")},
      {"spif:unCamelCase('XMLParser')", S("X M L Parser")},
      {"spif:unCamelCase('a B')", S("a  B")},
      {"spif:unCamelCase('ÉlanÉ')", S("Élan É")},
  });
}

// Positions from spif:indexOf count characters from zero: in 'héllo' the first l is at 2, although
// é takes two bytes in UTF-8 and the byte offset is 3. fn:compare ignores language tags and uses
// no locale order, so é sorts after z. In fn:translate the first mapping of a repeated character
// wins, and a character without a counterpart is deleted: 'ab' to 'X' turns a into X and drops b.
TEST(ExtensionFunctions, StringsSearchedByBytesCountedInCharacters) {
  check({
      {"fn:string-length('héllo')", I("5")},
      {"fn:string-length(<urn:x>)", I("5")},
      {"fn:string(<urn:x>)", S("urn:x")},
      {"fn:string(42)", S("42")},
      {"fn:string(?triple)", NONE},
      {"fn:concat()", S("")},
      {"fn:concat('a', <urn:x>, 1)", S("aurn:x1")},
      {"fn:concat('a', ?triple)", NONE},
      {"fn:substring-before('abcb', 'b')", S("a")},
      {"fn:substring-before('abc', '')", S("")},
      {"fn:substring-before('abc', 'z')", S("")},
      {"fn:substring-after('abcb', 'b')", S("cb")},
      {"fn:substring-after('abc', '')", S("abc")},
      {"fn:substring-after('abc', 'z')", S("")},
      {"fn:contains('abc', '')", B(true)},
      {"fn:contains('abc', 'bd')", B(false)},
      {"fn:contains('abc')", NONE},
      {"fn:starts-with('abc', 'ab')", B(true)},
      {"fn:starts-with('abc', 'b')", B(false)},
      {"fn:ends-with('abc', 'bc')", B(true)},
      {"fn:ends-with('abc', 'a')", B(false)},
      {"fn:compare('a', 'b')", I("-1")},
      {"fn:compare('b', 'a')", I("1")},
      {"fn:compare('a', 'a'@en)", I("0")},
      {"fn:compare('ab', 'abc')", I("-1")},
      {"fn:compare('é', 'z')", I("1")},
      {"spif:indexOf('héllo', 'l')", I("2")},
      {"spif:lastIndexOf('héllo', 'l')", I("3")},
      {"spif:indexOf('abc', 'z')", I("-1")},
      {"spif:lastIndexOf('abc', 'z')", I("-1")},
      {"spif:indexOf('abc', '')", I("0")},
      {"spif:lastIndexOf('héllo', '')", I("5")},
      {"afn:localname(<urn:a/b#c>)", S("c")},
      {"afn:namespace(<urn:a/b#c>)", S("urn:a/b#")},
      {"afn:localname('plain')", S("plain")},
      {"afn:namespace('plain')", S("")},
      {"spif:name(<http://ex.org/x/y>)", S("y")},
      {"fn:translate('abcabc', 'ab', 'X')", S("XcXc")},
      {"fn:translate('abc', 'aa', 'xy')", S("xbc")},
      {"fn:translate('héé', 'é', 'ü')", S("hüü")},
      {"fn:translate('abc', 'ab')", NONE},
  });
}

TEST(ExtensionFunctions, WhiteSpaceIsTheUnicodeProperty) {
  // The 25 White_Space characters, written as SPARQL escapes.
  std::string all;
  for (unsigned c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u,
                     0x2001u, 0x2002u, 0x2003u, 0x2004u, 0x2005u, 0x2006u, 0x2007u, 0x2008u,
                     0x2009u, 0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
    // Eight bytes hold the backslash, the u, four hex digits and the terminating null, seven in
    // total. The code points listed fit in four digits.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", c);
    all += escape;
  }
  // Trimming removes the outer two runs and keeps the 25 characters between a and b, which gives
  // the length 27 expected below. Normalizing shrinks that inner run to one space.
  std::string padded = all + "a" + all + "b" + all;
  check({
      {"spif:trim('" + all + "')", S("")},
      {"fn:string-length(spif:trim('" + padded + "'))", I("27")},
      {"fn:normalize-space('" + padded + "')", S("a b")},
      {"fn:normalize-space('  a   b  ')", S("a b")},
      {"fn:normalize-space('" + all + "')", S("")},
      // Zero-width space and the Mongolian vowel separator are not white space.
      {"fn:string-length(spif:trim('\\u200Ba\\u180E'))", I("3")},
      {"fn:string-length(fn:normalize-space('\\u200B \\u200B'))", I("3")},
      {"spif:titleCase('a\\u2003b\\u200Bc')", S("A\u2003B\u200Bc")},
      {"spif:trim(?triple)", NONE},
  });
}

// The fn: form takes a start counted from 1 and a length. A start below 1 is raised to 1 without
// shortening the length, so (0, 2) gives "ab". The afn: form takes a start counted from 0 and an
// exclusive end, and derives the length before raising the start: (-2, 2) has length 4 and gives
// "abcd". An unreadable length or end counts as absent, an unreadable start gives no result, and
// the 64-bit extremes must not wrap around.
TEST(ExtensionFunctions, SubstringsClampTheirStart) {
  check({
      {"fn:substring('abcde', 0, 2)", S("ab")},
      {"fn:substring('abcde', 2)", S("bcde")},
      {"fn:substring('abcde', 2, 2)", S("bc")},
      {"fn:substring('abcde', 2, 'x')", S("bcde")},
      {"fn:substring('abcde', '1.5', 2)", S("bc")},
      {"fn:substring('abcde', 2, 0)", S("")},
      {"fn:substring('abcde', 10)", S("")},
      {"fn:substring('abcde', -5, 100)", S("abcde")},
      {"fn:substring('héllo', 2, 2)", S("él")},
      {"fn:substring('abcde', 'x')", NONE},
      {"fn:substring('abcde')", NONE},
      {"fn:substring('abcde', <urn:1>)", NONE},
      {"fn:substring('abcde', '-9223372036854775808', 2)", S("ab")},
      {"fn:substring('abcde', 3, '9223372036854775807')", S("cde")},
      {"fn:substring('abcde', '1e300', 1)", S("")},
      {"fn:substring('abcde', 'NaN', 2)", S("ab")},
      {"afn:substr('abcdef', 1, 3)", S("bc")},
      {"afn:substr('abcdef', 2)", S("cdef")},
      {"afn:substring('abcdef', 3, 3)", S("")},
      {"afn:substring('abcdef', 4, 2)", S("")},
      {"afn:substr('abcdef', -2, 2)", S("abcd")},
      {"afn:substr('abcdef', 2, 'x')", S("cdef")},
      {"afn:substr('abcdef', '-9223372036854775808', '9223372036854775807')", S("abcdef")},
  });
}

// Results are doubles written without an exponent, so 1e23 is spelled out in full, and values
// beyond the range become INF or -INF. Halves round away from zero, and -0.4 keeps its sign as -0.
// The value 0.49999999999999994 guards against rounding by adding 0.5, where the double sum is
// already 1. The afn:min and afn:max functions ignore a NaN unless both arguments are NaN.
TEST(ExtensionFunctions, NumbersReadLenientlyWrittenAsDoubles) {
  check({
      {"fn:ceiling('1.2')", D("2")},
      {"fn:floor('-1.2')", D("-2")},
      {"fn:abs('-0')", D("0")},
      {"fn:abs(-3)", D("3")},
      {"fn:abs('+1e-7')", D("0.0000001")},
      {"fn:abs('1e23')", D("100000000000000000000000")},
      {"fn:abs('.5')", D("0.5")},
      {"fn:abs('5.')", D("5")},
      {"fn:abs('-Infinity')", D("INF")},
      {"fn:ceiling('1e400')", D("INF")},
      {"fn:floor('-1E400')", D("-INF")},
      {"fn:abs('nAn')", D("NaN")},
      {"fn:round('-0.4')", D("-0")},
      {"fn:round('2.5')", D("3")},
      {"fn:round('-2.5')", D("-3")},
      {"fn:round('0.49999999999999994')", D("0")},
      {"afn:sqrt('-1')", D("NaN")},
      {"afn:sqrt('2')", D("1.4142135623730951")},
      {"afn:sqrt('inf')", D("INF")},
      {"afn:max('NaN', '3')", D("3")},
      {"afn:min('3', 'NaN')", D("3")},
      {"afn:min('NaN', 'nan')", D("NaN")},
      {"afn:min('-1', 2.5)", D("-1")},
      {"afn:max('-1', 2.5)", D("2.5")},
      {"afn:min('1', 'x')", NONE},
      {"afn:max('1')", NONE},
      {"afn:pi()", D("3.141592653589793")},
      {"afn:e('ignored', ?triple)", D("2.718281828459045")},
      // Not the decimal grammar, or not a literal.
      {"fn:floor('abc')", NONE},
      {"fn:abs(' 1')", NONE},
      {"fn:abs('1_000')", NONE},
      {"fn:abs('0x10')", NONE},
      {"fn:abs('1e')", NONE},
      {"fn:abs('.')", NONE},
      {"fn:abs('+-1')", NONE},
      {"fn:abs('infinit')", NONE},
      {"fn:abs(<urn:1>)", NONE},
      {"fn:abs(?triple)", NONE},
      {"fn:abs()", NONE},
  });
}

// fn:not accepts a small set of boolean spellings in exact case, so 'TRUE' gives no result, while
// fn:boolean takes other non-empty text as true and a numeric zero such as '-0e5' as false. Date
// parts are read as written: 10:20 at +02:00 gives hour 10 with no shift to UTC, 45.9 seconds
// gives 45, and year -0044 gives 44. A plain date has a month but no hours, and a time without
// seconds yields nothing.
TEST(ExtensionFunctions, TruthValuesAndDateComponentsFromLexicalForms) {
  check({
      {"fn:not('0')", B(true)},
      {"fn:not('false'^^xsd:boolean)", B(true)},
      {"fn:not('true'@en)", B(false)},
      {"fn:not(1)", B(false)},
      {"fn:not('yes')", NONE},
      {"fn:not('TRUE')", NONE},
      {"fn:not(<urn:0>)", NONE},
      {"fn:boolean('false')", B(false)},
      {"fn:boolean('0.0')", B(false)},
      {"fn:boolean('-0e5')", B(false)},
      {"fn:boolean('NaN')", B(true)},
      {"fn:boolean('2')", B(true)},
      {"fn:boolean('')", B(false)},
      {"fn:boolean('abc')", B(true)},
      {"fn:boolean(<urn:x>)", B(true)},
      {"fn:boolean(?triple)", NONE},
      {"fn:year-from-dateTime('2024-03-05T10:20:30.7+02:00')", I("2024")},
      {"fn:month-from-dateTime('2024-03-05T10:20:30.7+02:00')", I("3")},
      {"fn:day-from-dateTime('2024-03-05T10:20:30.7+02:00')", I("5")},
      {"fn:hours-from-dateTime('2024-03-05T10:20:30.7+02:00')", I("10")},
      {"fn:minutes-from-dateTime('2024-03-05T10:20:30-05:00')", I("20")},
      {"fn:seconds-from-dateTime('2024-03-05T10:20:30.7+02:00')", I("30")},
      {"fn:seconds-from-dateTime('2024-03-05T10:30:45.9Z')", I("45")},
      {"fn:hours-from-dateTime('2024-03-05')", NONE},
      {"fn:month-from-dateTime('2024-03-05')", I("3")},
      {"fn:year-from-dateTime('-0044-03-15'^^xsd:date)", I("44")},
      {"fn:day-from-dateTime('2024-03-05T00:00:00'^^xsd:dateTime)", I("5")},
      {"fn:seconds-from-dateTime('2024-01-01T10:30')", NONE},
      {"fn:year-from-dateTime('abc')", NONE},
      {"fn:year-from-dateTime(?triple)", NONE},
  });
}

// In afn:sprintf, %s and %d copy the argument's text, so '1.50' stays "1.50" under %d, and a
// placeholder without an argument becomes empty. Unsupported forms such as %5d are left in place
// and use up no argument, which is why the %d after it receives the 1. A triple term is skipped by
// afn:strjoin together with its separator, but counts as empty text in afn:sprintf and
// spif:buildString. A separator or template that is a triple term gives no result.
TEST(ExtensionFunctions, JoiningAndFormatting) {
  check({
      {"afn:strjoin(', ', 'a', 'b', 'c')", S("a, b, c")},
      {"afn:strjoin('-')", S("")},
      {"afn:strjoin('-', 'a', ?triple, <urn:b>)", S("a-urn:b")},
      {"afn:strjoin(?triple, 'a')", NONE},
      {"afn:sprintf('%s-%d-%x-%', 'a')", S("a--%x-%")},
      {"afn:sprintf('%%%s%%', 'b')", S("%b%")},
      {"afn:sprintf('%5d|%d', 1, '1.50'^^xsd:decimal)", S("%5d|1")},
      {"afn:sprintf('%d', '1.50'^^xsd:decimal)", S("1.50")},
      {"afn:sprintf('%s|%s', ?triple, 'z')", S("|z")},
      {"afn:sprintf('plain')", S("plain")},
      {"afn:sprintf()", NONE},
      {"spif:buildString('{?1} and {?2} and {?1}', 'x', 'y')", S("x and y and x")},
      // Each pass works on the previous one's result: later placeholders in a value are
      // replaced, earlier ones stay.
      {"spif:buildString('{?1}', '{?2}{?2}', 'z')", S("zz")},
      {"spif:buildString('{?2}', 'a', '{?1}')", S("{?1}")},
      {"spif:buildString('{?1} {?3} {?01}', 'x')", S("x {?3} {?01}")},
      {"spif:buildString('[{?1}]', ?triple)", S("[]")},
      {"spif:buildString('{?1}{?1}', '{?1}')", S("{?1}{?1}")},
      {"spif:buildString(?triple, 'a')", NONE},
  });
}

// Encoding works on UTF-8 bytes, so é becomes %C3%A9, and a space becomes %20 rather than a plus.
// Decoding leaves a plus alone and keeps malformed escapes as text. A sign plus one hex digit is
// read as a number: '%+A' is 10, a newline, printed as \\n in N-Triples. Bytes that aren't valid
// UTF-8 turn into U+FFFD: the truncated pair E2 82 gives one, the encoded surrogate ED A0 80 gives
// three.
TEST(ExtensionFunctions, UrlEncoding) {
  check({
      {"spif:encodeURL('a b/é')", S("a%20b%2F%C3%A9")},
      {"spif:encodeURL('AZaz09-._~%+')", S("AZaz09-._~%25%2B")},
      {"spif:decodeURL('a%20b%2')", S("a b%2")},
      {"spif:decodeURL('%zz%41')", S("%zzA")},
      {"spif:decodeURL('%c3%A9+')", S("é+")},
      {"spif:decodeURL('x%+Ay%+')", S("x\\ny%+")},
      {"spif:decodeURL('%é%')", S("%é%")},
      {"spif:decodeURL('%C3')", S("\uFFFD")},
      {"spif:decodeURL('%E2%82x')", S("\uFFFDx")},
      {"spif:decodeURL('%FF%41')", S("\uFFFDA")},
      {"spif:decodeURL('%ED%A0%80')", S("\uFFFD\uFFFD\uFFFD")},
      {"spif:decodeURL(spif:encodeURL('ünï cødé ✓'))", S("ünï cødé ✓")},
      {"spif:decodeURL()", NONE},
  });
}

// A bad argument in one row is an expression error for that row only: BIND leaves the variable
// unbound and FILTER drops the row, while the other rows and the query go on.
TEST(ExtensionFunctions, BadArgumentsFailOneRowOnly) {
  // The four subjects cover a usable number, text that isn't a number, a triple term and a
  // negative number.
  auto storage = testing::load_trig(
      ":a :n \"2.5\" . :b :n \"x\" . :c :n <<( :a :p :b )>> . :d :n \"-1\" .");
  std::string q = std::string(FUNCTION_PREFIXES);
  // Rounding 2.5 gives 3 and -1 stays -1. The other two subjects keep their rows, with ?r missing.
  EXPECT_EQ(answer(*storage, q + "SELECT ?s ?r WHERE { ?s :n ?o BIND(fn:round(?o) AS ?r) }"),
            (Rows{"?s=<http://ex.org/a> ?r=" + D("3"), "?s=<http://ex.org/b>",
                  "?s=<http://ex.org/c>", "?s=<http://ex.org/d> ?r=" + D("-1")}));
  // Only 2.5 passes: the absolute value of -1 is 1, and the remaining two calls are errors, which
  // a filter treats as not true.
  EXPECT_EQ(answer(*storage, q + "SELECT ?s WHERE { ?s :n ?o FILTER(fn:abs(?o) > 2) }"),
            (Rows{"?s=<http://ex.org/a>"}));
  // The texts "2.5" and "-1" have lengths 3 and 2, and the triple term has no string form, which
  // leaves "x".
  EXPECT_EQ(answer(*storage, q + "SELECT ?s WHERE { ?s :n ?o FILTER(fn:string-length(?o) = 1) }"),
            (Rows{"?s=<http://ex.org/b>"}));
  // Too few arguments: an error per row, not a rejected query.
  EXPECT_EQ(answer(*storage, q + "SELECT ?s ?r WHERE { ?s :n ?o BIND(fn:contains(?o) AS ?r) }").size(), 4u);
  // The filter fails with an error in every row, so ASK finds no solution and answers false
  // instead of failing.
  EXPECT_EQ(answer(*storage, q + "ASK { ?s :n ?o FILTER(fn:substring(?o)) }"), (Rows{"false"}));
  // Names that are not registered are errors per row too.
  EXPECT_EQ(answer(*storage, q + "SELECT ?s WHERE { ?s :n ?o FILTER(BOUND(?o) || fn:Abs(?o)) }").size(), 4u);
  // upper-case is called here in the afn: namespace, while the case mapping tests reach it through
  // fn:. The single empty string is a row with ?r unbound, not an empty answer.
  EXPECT_EQ(answer(*storage, q + "SELECT ?r WHERE { :a :n ?o BIND(<http://jena.apache.org/ARQ/function#upper-case>(?o) AS ?r) }"),
            (Rows{""}));
}

// Eight rows with two calls each must give 16 different identifiers. An argument is accepted and
// ignored.
TEST(ExtensionFunctions, GenerateUuidIsRandomPerCall) {
  auto storage = testing::load_trig(":a :p 1 .");
  std::string q = std::string(FUNCTION_PREFIXES) +
                  "SELECT ?u ?v WHERE { VALUES ?i { 1 2 3 4 5 6 7 8 } "
                  "BIND(spif:generateUUID() AS ?u) BIND(spif:generateUUID('ignored') AS ?v) }";
  Rows rows = answer(*storage, q);
  ASSERT_EQ(rows.size(), 8u);
  // The fixed 4 is the version digit of a random UUID, and 8, 9, a or b is its variant digit.
  std::regex form("<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");
  std::set<std::string> seen;
  for (const std::string& row : rows) {
    std::smatch m;
    std::string rest = row;
    int found = 0;
    // The match refers into rest, so its text is stored before rest is replaced by what follows
    // the match.
    while (std::regex_search(rest, m, form)) {
      seen.insert(m.str());
      rest = m.suffix();
      ++found;
    }
    EXPECT_EQ(found, 2) << row;
  }
  EXPECT_EQ(seen.size(), 16u);  // no call repeats another: nothing is folded or cached
  // A call with constant arguments is still made afresh in every row and every place.
  EXPECT_EQ(answer(*storage, std::string(FUNCTION_PREFIXES) +
                                 "SELECT (COUNT(*) AS ?n) WHERE { VALUES ?i { 1 2 3 } "
                                 "FILTER(spif:generateUUID() != spif:generateUUID()) }"),
            (Rows{"?n=" + I("3")}));
}

// A text built by cascading placeholders may not pass 16 MiB: past it the call has no result,
// found before the text is built.
TEST(ExtensionFunctions, BuildStringIsBounded) {
  auto storage = testing::load_trig(":a :p 1 .");
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // 1000 × 1000 × 1000 copies of 'x': 10^9 characters.
  std::string huge = "spif:buildString('{?1}', '" + repeat("{?2}", 1000) + "', '" +
                     repeat("{?3}", 1000) + "', '" + repeat("{?4}", 1000) + "', 'x')";
  // 1000 copies of 16384 characters fit; 1024 copies of 16385 do not.
  std::string fits = "fn:string-length(spif:buildString('" + repeat("{?1}", 1000) + "', '" +
                     repeat("a", 16384) + "'))";
  // 1024 × 16385 is 16778240, which is 1024 above the limit of 16777216.
  std::string over = "spif:buildString('" + repeat("{?1}", 1024) + "', '" + repeat("a", 16385) + "')";
  // The accepted text is measured rather than compared, so a failure prints a number and not 16
  // million characters.
  check({{huge, NONE}, {fits, I("16384000")}, {over, NONE}});
}

// This is a lookup of names alone: a row added to either table must be found in the evaluator's
// configuration, but no function is called.
TEST(ExtensionFunctions, NewEvaluatorRegistersEveryFunction) {
  sparql::EvaluatorConfig config = new_evaluator();
  for (const functions::FunctionEntry& row : functions::functions_table())
    EXPECT_NE(config.find_function(row.text), nullptr) << row.text;
  for (const std::string& iri : geosparql_functions())
    EXPECT_NE(config.find_function(iri), nullptr) << iri;
}

// The geometry code's tables register first, library rows then engine rows, each IRI of
// geosparql_functions once among the registered ones beside the functions table's.
TEST(ExtensionFunctions, GeometryTablesRegisterInOrder) {
  functions::GeometryTables tables = geometry_tables();
  auto list = functions::registration_list(tables);
  // The position carries on from the first loop to the second, so the engine rows must start right
  // where the library rows end.
  std::size_t at = 0;
  for (const auto& row : tables.library) EXPECT_EQ(list[at++].iri, row.text);
  for (const auto& row : tables.engine) EXPECT_EQ(list[at++].iri, row.text);
  // The set counts an IRI once even if it is registered by more than one table. The expected sum
  // holds only if the geometry names and the functions table's names don't overlap.
  std::set<std::string> distinct;
  for (const auto& r : list) distinct.insert(r.iri);
  EXPECT_EQ(distinct.size(),
            geosparql_functions().size() + functions::functions_table().size());
  // The engine's union is the one a query reaches: it snaps its result to the input values
  // and reads an EPSG:4326 argument itself.
  auto storage = testing::load_trig("");
  // The polygons are unit squares that share the edge x = 1, one tagged EPSG:4326 and one with no
  // reference system. Their union spans x from 0 to 2 and comes back in CRS84. The points (1 0)
  // and (1 1) stay in the ring although they lie on straight edges.
  Rows rows = answer(*storage,
      "PREFIX geo: <http://www.opengis.net/ont/geosparql#> "
      "PREFIX geof: <http://www.opengis.net/def/function/geosparql/> "
      "SELECT (geof:union('<EPSG:4326> POLYGON((0 0,0 1,1 1,1 0,0 0))'^^geo:wktLiteral, "
      "'POLYGON((1 0,2 0,2 1,1 1,1 0))'^^geo:wktLiteral) AS ?u) WHERE {}");
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "?u=\"<http://www.opengis.net/def/crs/OGC/1.3/CRS84> "
                      "MULTIPOLYGON(((0 0,1 0,2 0,2 1,1 1,0 1,0 0)))\"^^"
                      "<http://www.opengis.net/ont/geosparql#wktLiteral>"}));
}

}  // namespace
}  // namespace quarn::engine
