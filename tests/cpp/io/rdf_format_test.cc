/*
 * Checks how the name of a path decides the RDF format and whether the content counts as gzip.
 * format_from_path looks past one gzip extension to the one before it, and strip_gzip_suffix
 * returns the shortened path together with a flag. Both ignore letter case.
 */
#include "io/rdf_format.h"

#include <gtest/gtest.h>

namespace quarn::io {
namespace {

struct FormatCase {
  const char* path;
  // Empty when no known extension is left; this is independent of gzip, so "archive.tar.gz" has no
  // format and still counts as compressed.
  std::optional<RdfFormat> format;
  bool gzip;
};

TEST(RdfFormat, FormatAndCompressionComeFromTheFileName) {
  const FormatCase cases[] = {
      {"data.TTL", RdfFormat::Turtle, false},
      {"data.ttl.gz", RdfFormat::Turtle, true},
      {"data.ttl.Gz", RdfFormat::Turtle, true},
      {"data.ttl.gzip", RdfFormat::Turtle, true},
      {"data.gz.ttl", RdfFormat::Turtle, false},  // only the last extension counts for gzip
      {"archive.tar.gz", std::nullopt, true},
      {"x.gz", std::nullopt, true},
      {"x.gz.gz", std::nullopt, true},            // one gzip extension is removed
      {".ttl", std::nullopt, false},              // a leading dot starts no extension
      {"x.", std::nullopt, false},
      {"x.owl", RdfFormat::RdfXml, false},
      {"x.rdfs", RdfFormat::RdfXml, false},
      {"x.rdf", RdfFormat::RdfXml, false},
      {"x.xml", std::nullopt, false},
      {"x.nquads", std::nullopt, false},
      {"x.ntriples", std::nullopt, false},
      {"x.turtle", std::nullopt, false},
      {"dir.ttl/file", std::nullopt, false},       // extensions belong to the file name only
      {"dir/file.nq/", RdfFormat::NQuads, false},  // trailing separators are ignored
      {"dir/file.nt/.", RdfFormat::NTriples, false},
      {"dir/..", std::nullopt, false},
      {"/", std::nullopt, false},
      {"a/b.N3", RdfFormat::N3, false},
      {"a/b.trig.GZIP", RdfFormat::TriG, true},
      {"b.jsonld", RdfFormat::JsonLd, false},
      {"b.json", RdfFormat::JsonLd, false},
      {"b.\xff\xfe", std::nullopt, false},  // not UTF-8: no extension
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(format_from_path(c.path), c.format);
    // The second member tells whether an extension was taken off, which the format alone can't
    // show for "x.gz".
    EXPECT_EQ(strip_gzip_suffix(c.path).second, c.gzip);
  }
}

TEST(RdfFormat, StrippingRemovesOnlyTheGzipExtension) {
  EXPECT_EQ(strip_gzip_suffix("data.nt.gz").first, "data.nt");
  // The directory part stays in the result, as the path must still lead somewhere.
  EXPECT_EQ(strip_gzip_suffix("dir/x.GZIP").first, "dir/x");
  EXPECT_EQ(strip_gzip_suffix("x.gz.gz").first, "x.gz");
  // Without a gzip extension the path comes back unchanged.
  EXPECT_EQ(strip_gzip_suffix("data.ttl").first, "data.ttl");
}

}  // namespace
}  // namespace quarn::io
