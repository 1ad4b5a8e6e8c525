/*
 * Table-driven tests of IRI parsing, reference resolution and validation. A base is parsed once
 * into a BaseIri and then resolves references, or resolve_iri does both steps in one call; the RFC
 * table runs through both paths and expects the same text. Two validators, one for absolute IRIs
 * and one for references, share a second kind of table that pairs their answers for the same
 * input. Failures come back as error values with a message, so the tests check has_value() before
 * they read a result.
 */
#include "rdf/iri.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::rdf {
namespace {

// One reference and the text it must resolve to; the base is the same for the whole table.
struct ResolveCase {
  const char* reference;
  const char* expected;
};

// Every normal and abnormal example of RFC 3986 section 5.4, against its base.
constexpr const char* RFC_BASE = "http://a/b/c/d;p?q";
// Take "../g": the base path /b/c/d;p loses its last segment, giving /b/c/, then ".." removes c
// and the result is /b/g. Surplus ".." segments stop at the root, so "../../../../g" gives /g. Dot
// segments are removed from the path only: "g?y/../x" keeps its query as written. "http:g" stays
// as it is, since a reference with a scheme is absolute even when that scheme equals the base's.
constexpr ResolveCase RFC_EXAMPLES[] = {
    // 5.4.1 normal examples
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    // 5.4.2 abnormal examples
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

// The one-shot call falls back to "?" on an error. No expected text in the table equals it, so an
// error shows as a mismatch and the loop goes on.
TEST(ResolveIri, Rfc3986Examples) {
  auto base = BaseIri::parse(RFC_BASE);
  // A fatal check, because the loop below dereferences base.
  ASSERT_TRUE(base.has_value()) << base.error().message;
  for (const auto& c : RFC_EXAMPLES) {
    auto got = base->resolve(c.reference);
    // Fatal as well: the comparison below reads the value, so a failed resolve ends the test here
    // with its message.
    ASSERT_TRUE(got.has_value()) << c.reference << ": " << got.error().message;
    EXPECT_EQ(*got, c.expected) << "reference <" << c.reference << ">";
    // The one-shot form parses the base each time and must agree.
    EXPECT_EQ(resolve_iri(RFC_BASE, c.reference).value_or("?"), c.expected) << c.reference;
  }
}

// Here each row brings its own base, because the base's shape is what varies.
struct BaseCase {
  const char* base;
  const char* reference;
  const char* expected;
};

// Bases of other shapes: no authority, empty path, a fragment, a query, dot segments; and
// absolute references.
constexpr BaseCase OTHER_BASES[] = {
    {"http://a", "g", "http://a/g"},
    {"http://a", "", "http://a"},
    {"http://a", "?q", "http://a?q"},
    {"http://a/b#frag", "", "http://a/b"},
    {"http://a/b#frag", "#other", "http://a/b#other"},
    {"http://a/b?q#frag", "#x", "http://a/b?q#x"},
    {"http://a/b?q", "?", "http://a/b?"},
    {"http://a/b", "#", "http://a/b#"},
    {"urn:isbn:123", "x", "urn:x"},
    {"urn:a/b", "c", "urn:a/c"},
    {"file:///dir/file.ttl", "other.ttl", "file:///dir/other.ttl"},
    {"file:///dir/file.ttl", "../up", "file:///up"},
    {"http://a/b/../c/", "d", "http://a/c/d"},
    {"http://u@a:8080/x/y", "z", "http://u@a:8080/x/z"},
    {"http://a/b/c", "//other/p/../q", "http://other/q"},
    // An absolute reference is taken as written, dot segments and letter case included.
    {"http://a/b/c", "HTTPS://x/./y", "HTTPS://x/./y"},
    {"http://a/b/c", "eXAMPLE://a/./b/../b/%63/%7bfoo%7d#xyz", "eXAMPLE://a/./b/../b/%63/%7bfoo%7d#xyz"},
    {"http://a/b/c", "\xC3\xA9t\xC3\xA9", "http://a/b/\xC3\xA9t\xC3\xA9"},
    {"http://a/b/c", "/./../x/.", "http://a/x/"},
};

TEST(ResolveIri, OtherBaseShapes) {
  for (const auto& c : OTHER_BASES) {
    auto got = resolve_iri(c.base, c.reference);
    ASSERT_TRUE(got.has_value()) << c.base << " + " << c.reference << ": " << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.base << " + <" << c.reference << ">";
  }
}

// A base must have a scheme, so both a relative path and the empty string are refused, though each
// is valid as a reference. Characters are checked in the base as well as in the reference.
TEST(ResolveIri, RejectsBadBaseAndBadReference) {
  EXPECT_FALSE(BaseIri::parse("relative/path").has_value());
  EXPECT_FALSE(BaseIri::parse("").has_value());
  EXPECT_FALSE(BaseIri::parse("http://a/b c").has_value());
  auto base = BaseIri::parse("http://a/b");
  ASSERT_TRUE(base.has_value());
  // The parsed base gives back the text it was made from.
  EXPECT_EQ(base->str(), "http://a/b");
  EXPECT_FALSE(base->resolve("a b").has_value());
  // A percent sign must be followed by two hexadecimal digits, and z is not one.
  EXPECT_FALSE(base->resolve("%zz").has_value());
}

// One text with the answers of both validators. In the table, a text accepted as absolute is also
// accepted as a reference, since a reference may be absolute.
struct ValidityCase {
  const char* text;
  bool absolute_ok;   // validate_absolute_iri
  bool reference_ok;  // validate_iri_reference
};

// Rows with false and true are relative references. "./a:b" is valid, but ":no-scheme" is not,
// because the first segment of a relative path may not hold a colon; the leading "./" avoids that.
// The private-use character U+E000 (EE 80 80) is allowed in the query and refused in the path, so
// its place decides. In an IPv6 host "::" may occur once, a group has at most four digits, and an
// embedded IPv4 part stays within 255.
constexpr ValidityCase VALIDITY[] = {
    {"http://example.org/a/b?c=d#e", true, true},
    {"scheme:!$%25&'()*+,-./0123456789:/@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~?#",
     true, true},
    {"urn:isbn:0451450523", true, true},
    {"mailto:a@b.example", true, true},
    {"file:///tmp/x", true, true},
    {"http://[::1]:8080/", true, true},
    {"http://[2001:db8::7]/c", true, true},
    {"http://[::ffff:192.0.2.1]/", true, true},
    {"http://[1:2:3:4:5:6:7:8]/", true, true},
    {"http://[v7.abc:d]/", true, true},
    {"http://user:pw@host:/", true, true},
    {"http://\xC3\xA9x.example/\xE4\xB8\xAD", true, true},
    {"http://e/?\xEE\x80\x80", true, true},  // private use in the query
    {"http://e/\xF0\x90\x80\x80", true, true},
    {"x+y-z.w:rest", true, true},
    {"relative/path", false, true},
    {"", false, true},
    {"#frag", false, true},
    {"?q", false, true},
    {"//host/p", false, true},
    {"./a:b", false, true},
    {"http://e/a b", false, false},
    {"http://e/a<b", false, false},
    {"http://e/a>b", false, false},
    {"http://e/a\"b", false, false},
    {"http://e/a{b", false, false},
    {"http://e/a}b", false, false},
    {"http://e/a|b", false, false},
    {"http://e/a^b", false, false},
    {"http://e/a`b", false, false},
    {"http://e/a\\b", false, false},
    {"http://e/a\tb", false, false},
    {"http://e/a\x7F", false, false},
    {"http://e/%", false, false},
    {"http://e/%4", false, false},
    {"http://e/%4g", false, false},
    {"http://e/#a#b", false, false},
    {"http://e/\xEE\x80\x80", false, false},  // private use outside the query
    {"http://e/\xEF\xBF\xBE", false, false},  // U+FFFE
    {"http://e/\xC3", false, false},          // truncated UTF-8
    {"http://e/\xC0\xAF", false, false},      // overlong UTF-8
    {"1http://e/", false, false},
    {":no-scheme", false, false},
    {"ht~tp://e/", false, false},
    {"a:b", true, true},
    {"http://e:80x/", false, false},
    {"http://a@b@c/", false, false},
    {"http://[::1/", false, false},
    {"http://[1:2:3:4:5:6:7:8:9]/", false, false},
    {"http://[1::2::3]/", false, false},
    {"http://[12345::]/", false, false},
    {"http://[::1]x/", false, false},
    {"http://[::256.0.0.1]/", false, false},
};

TEST(ValidateIri, Table) {
  for (const auto& c : VALIDITY) {
    // Both checks are non-fatal, so one wrong row does not hide the others.
    EXPECT_EQ(validate_absolute_iri(c.text).has_value(), c.absolute_ok) << "absolute: " << c.text;
    EXPECT_EQ(validate_iri_reference(c.text).has_value(), c.reference_ok)
        << "reference: " << c.text;
  }
}

TEST(ValidateIri, MessagesNameTheFaultAndPosition) {
  EXPECT_EQ(validate_iri_reference("http://e/a b").error().message,
            "invalid character U+0020 at position 10");
  // The position is that of the percent sign, 9, and not of the bad digit g at 11.
  EXPECT_EQ(validate_iri_reference("http://e/%4g").error().message,
            "invalid percent-encoding at position 9");
  // A bad scheme is reported without a position.
  EXPECT_EQ(validate_absolute_iri("1http://e/").error().message, "invalid scheme");
}

TEST(HasScheme, DecidesAbsoluteOrRelative) {
  EXPECT_TRUE(has_scheme("http://a"));
  EXPECT_TRUE(has_scheme("urn:x"));
  // Plus, dot and hyphen may follow the first letter of a scheme.
  EXPECT_TRUE(has_scheme("a+b.c-d:"));
  // The slash comes before the colon, so the colon belongs to the path and the text is relative.
  EXPECT_FALSE(has_scheme("a/b:c"));
  // A scheme must begin with a letter; the next line covers an empty one.
  EXPECT_FALSE(has_scheme("1a:b"));
  EXPECT_FALSE(has_scheme(":x"));
  EXPECT_FALSE(has_scheme("nocolon"));
}

}  // namespace
}  // namespace quarn::rdf
