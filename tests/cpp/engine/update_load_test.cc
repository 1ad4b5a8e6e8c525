// LOAD of local files: how a source IRI names a path, which files are opened, where the
// statements land, and that a document that does not parse inserts nothing.
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "../io/test_files.h"
#include "engine/load/load_into_graph.h"
#include "engine_fixture.h"
#include "store/memory/memory_storage.h"
#include "update_fixture.h"

namespace quarn::engine::testing {
namespace {

using io::testing::ScratchFolder;

// Compresses in one call, entirely in memory, so that a test can write a .gz file without an
// external tool.
std::string gzip(const std::string& bytes) {
  z_stream z{};
  // The window size 31 is 15 plus 16, where the added 16 makes zlib write a gzip header and
  // trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the worst case, so a single deflate with Z_FINISH reaches the end of the stream.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes written; total_out is read before deflateEnd releases the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct DecodeCase {
  const char* text;
  // A std::string and not a char pointer, because one expected path contains a NUL byte.
  std::string path;
};

// Hex digits count in either case, so %4a and %4A are both J. Incomplete or non-hex escapes such
// as %4 and %zz stay as written, and + is not a space. A decoded byte that is not valid UTF-8, as
// %FF, becomes the three bytes of U+FFFD, while %C3%A9 forms a valid two-byte character and is
// kept.
TEST(FileIriToPath, DecodesPercentEscapesOnly) {
  const DecodeCase cases[] = {
      {"/a%20b.ttl", "/a b.ttl"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"x%4", "x%4"},
      {"%zz", "%zz"},
      {"%", "%"},
      {"a+b", "a+b"},
      {"a%00b", std::string("a\0b", 3)},
      {"%FF.ttl", "\xEF\xBF\xBD.ttl"},
      {"%C3%A9", "\xC3\xA9"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(file_iri_to_path(c.text), c.path) << c.text;
}

struct SourceCase {
  const char* source;
  const char* path;  // nullptr: refused with this error text in `error`
  const char* error;
};

// Percent escapes are left alone at this step: a%20b.ttl comes back unchanged and is decoded by
// file_iri_to_path. The host localhost is accepted in any letter case, another host is refused,
// and an IRI with the scheme urn passes through whole.
TEST(SourcePath, ReadsFileIrisAsLocalPaths) {
  const SourceCase cases[] = {
      {"file:///data/x.ttl", "/data/x.ttl", nullptr},
      {"file://localhost/data/x.ttl", "/data/x.ttl", nullptr},
      {"file://LocalHost/x.ttl", "/x.ttl", nullptr},
      {"file:/x.ttl", "/x.ttl", nullptr},
      {"file:///tmp/a%20b.ttl", "/tmp/a%20b.ttl", nullptr},
      {"urn:x.ttl", "urn:x.ttl", nullptr},
      {"file://server/share/x.ttl", nullptr,
       "io error: LOAD <file://server/share/x.ttl>: the file IRI names host server; only local "
       "files are loadable"},
      {"http://example.org/x.ttl", nullptr,
       "io error: LOAD <http://example.org/x.ttl>: remote fetch is not enabled; only file: URLs "
       "are loadable"},
      {"https://example.org/x.ttl", nullptr,
       "io error: LOAD <https://example.org/x.ttl>: remote fetch is not enabled; only file: URLs "
       "are loadable"},
  };
  for (const SourceCase& c : cases) {
    auto path = source_path(c.source);
    if (c.path) {
      ASSERT_TRUE(path) << c.source;
      EXPECT_EQ(*path, c.path);
    } else {
      ASSERT_FALSE(path) << c.source;
      EXPECT_EQ(path.error().to_string(), c.error);
    }
  }
}

class LoadOperation : public ::testing::Test {
 protected:
  // Adds no escaping, so a test that needs an escape passes the name already escaped, as
  // "a%20b.ttl".
  std::string iri(const std::string& file) { return "file://" + folder.path(file); }
  std::expected<UpdateSummary, RequestError> load(const std::string& operation) {
    return run_update(*storage, operation);
  }

  ScratchFolder folder;
  // Created anew for each test, as GoogleTest builds a fixture object per test.
  std::unique_ptr<store::Storage> storage = store::MemoryStorage::create();
};

TEST_F(LoadOperation, ResolvesRelativeIrisAgainstTheFileIri) {
  folder.write("doc.ttl", "<rel> <p> _:b .");
  auto summary = load("LOAD <" + iri("doc.ttl") + ">");
  ASSERT_TRUE(summary) << summary.error().to_string();
  EXPECT_EQ(summary->inserted, 1u);
  // Relative IRIs replace the last path segment, doc.ttl, so the expected terms start with the
  // folder and its closing slash.
  std::string dir = "file://" + folder.path("");
  EXPECT_EQ(dump(*storage)[0], "<" + dir + "rel> <" + dir + "p> _:b .");
  // The same document again adds nothing: labels are kept as written.
  EXPECT_EQ(load("LOAD <" + iri("doc.ttl") + ">")->inserted, 0u);
}

// The file names a graph, no graph and a blank node graph on its three lines; the target replaces
// all of them.
TEST_F(LoadOperation, PutsEveryQuadIntoTheTargetGraph) {
  folder.write("dump.nq.gz", gzip("<http://s> <http://p> <http://o> <http://g1> .\n<http://s> <http://p> <http://o2> .\n"
                                    "<http://s> <http://p> <http://o3> _:g .\n"));
  auto summary = load("LOAD <" + iri("dump.nq.gz") + "> INTO GRAPH :t");
  ASSERT_TRUE(summary) << summary.error().to_string();
  EXPECT_EQ(summary->inserted, 3u);
  // Lines sort by byte, and 2 and 3 come before the closing bracket, so o2 and o3 precede o.
  EXPECT_EQ(dump(*storage), (std::vector<std::string>{"<http://s> <http://p> <http://o2> <http://ex.org/t> .",
                                                      "<http://s> <http://p> <http://o3> <http://ex.org/t> .",
                                                      "<http://s> <http://p> <http://o> <http://ex.org/t> .",
                                                      "graph <http://ex.org/t>", "len 3"}));
}

TEST_F(LoadOperation, EmptyDocumentLeavesTheGraphUnregistered) {
  folder.write("empty.ttl", "");
  ASSERT_TRUE(load("LOAD <" + iri("empty.ttl") + "> INTO GRAPH :t"));
  // No "graph" line: naming :t as the target does not register it without a quad.
  EXPECT_EQ(dump(*storage), std::vector<std::string>{"len 0"});
}

TEST_F(LoadOperation, DecodesEscapesInThePath) {
  folder.write("a b.nt", "<http://s> <http://p> <http://o> .\n");
  auto summary = load("LOAD <" + iri("a%20b.nt") + ">");
  ASSERT_TRUE(summary) << summary.error().to_string();
  EXPECT_EQ(summary->inserted, 1u);
}

TEST_F(LoadOperation, SyntaxErrorInsertsNothing) {
  std::string text;
  // A thousand good statements come first, so a loader that stored them while parsing would leave
  // quads behind. The bad line is then number 1001, and its full stop, where an object should be,
  // is at column 23.
  for (int i = 0; i < 1000; ++i) text += "<http://s> <http://p> " + std::to_string(i) + " .\n";
  folder.write("bad.ttl", text + "<http://s> <http://p> .\n");
  auto summary = load("INSERT DATA { :a :p 1 } ; LOAD <" + iri("bad.ttl") + ">");
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), RequestError::Kind::RdfParse);
  // The file named as Store.load names it, and "error" said once.
  EXPECT_EQ(summary.error().to_string(), "RDF parse error: " + folder.path("bad.ttl") +
                                             ": at line 1001 column 23: expected an object");
  // The INSERT DATA before the LOAD is undone as well.
  EXPECT_EQ(storage->len(), 0u);
}

struct RefusedCase {
  const char* name;
  std::string file;      // what the LOAD names, relative to the scratch folder
  std::string message;   // after "io error: LOAD <iri>: opening the file: "
};

// Files that are not regular, or named with a NUL, are refused before anything is read, so a
// FIFO cannot block the store.
TEST_F(LoadOperation, OpensOnlyRegularFiles) {
  // Opening a FIFO for reading normally waits for a writer, and this one has none.
  ASSERT_EQ(::mkfifo(folder.path("pipe.ttl").c_str(), 0600), 0);
  std::filesystem::create_directories(folder.path("dir.ttl"));
  // The file exists so that a path cut off at the NUL would find it and load it; the refusal shows
  // that this does not happen.
  folder.write("real.ttl", "<http://s> <http://p> 1 .");
  const RefusedCase cases[] = {
      {"fifo", "pipe.ttl", "not a regular file"},
      {"directory", "dir.ttl", "not a regular file"},
      {"nul", "real.ttl%00.ttl", "file name contained an unexpected NUL byte"},
  };
  for (const RefusedCase& c : cases) {
    std::string source = iri(c.file);
    auto summary = load("LOAD <" + source + ">");
    ASSERT_FALSE(summary) << c.name;
    EXPECT_EQ(summary.error().to_string(),
              "io error: LOAD <" + source + ">: opening the file: " + c.message);
  }
  EXPECT_EQ(storage->len(), 0u);
}

TEST_F(LoadOperation, NoFormatFromTheName) {
  folder.write("data.xml", "<x/>");
  // %2E is a full stop, so the extension is judged on the decoded path, data.xml2. No such file
  // exists, and the error is about the format, so the name is checked before the file is opened.
  std::string source = iri("data%2Exml2");
  auto summary = load("LOAD <" + source + ">");
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().to_string(),
            "io error: LOAD <" + source + ">: cannot infer an RDF format from `" +
                folder.path("data.xml2") +
                "`: expected one of .ttl .nt .nq .trig .n3 .rdf .rdfs .owl .json .jsonld, "
                "optionally followed by .gz");
}

}  // namespace
}  // namespace quarn::engine::testing
