/*
 * Checks that open_rdf_input yields the bytes of a file, decompressed if its name has a gzip
 * extension, and that failures to open or read come back as errors with a message. The reading
 * tests write a file into a ScratchFolder, then open and drain it through read_file and read_all.
 * The last test covers file_iri, which turns a path into an absolute file IRI.
 */
#include "io/rdf_input.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>

#include "io/file_iri.h"
#include "rdf/iri.h"
#include "test_files.h"

namespace quarn::io {
namespace {

using testing::ScratchFolder;

// Compresses the bytes into one complete gzip member, so joining several results gives a stream of
// several members.
std::string gzip(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets the single deflate call with Z_FINISH complete the member.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts off the unused zero bytes, which would otherwise follow the trailer as garbage.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Everything the input yields, read in small steps, or the read error.
std::expected<std::string, std::string> read_all(ByteSource& input) {
  std::string all;
  char chunk[1000];
  for (;;) {
    auto n = input.read(chunk, sizeof chunk);
    if (!n) return std::unexpected(n.error().message);
    // Zero bytes mean the end; a short read doesn't, so the loop goes on after one.
    if (*n == 0) return all;
    all.append(chunk, *n);
  }
}

// Failures to open and to read both end up as a plain message; tests that need error_number call
// open_rdf_input themselves.
std::expected<std::string, std::string> read_file(const std::string& path) {
  auto input = open_rdf_input(path);
  if (!input) return std::unexpected(input.error().message);
  return read_all(**input);
}

std::string sample(std::size_t size) {
  std::string text;
  // The running number makes the lines differ, so a lost or repeated block shows up in the
  // comparison. The loop may overshoot, and the resize then cuts to the exact size, even inside a
  // statement.
  for (std::size_t i = 0; text.size() < size; ++i) text += "<s> <p> \"" + std::to_string(i) + "\" .\n";
  text.resize(size);
  return text;
}

TEST(RdfInput, PlainFilesAreReadWholeThroughTheBuffers) {
  ScratchFolder folder;
  for (std::size_t size : {0, 1, 8191, 8192, 65537, 300000}) {
    std::string bytes = sample(size);
    EXPECT_EQ(read_file(folder.write("data.nt", bytes)), bytes) << size;
  }
}

TEST(RdfInput, EveryMemberOfAGzipStreamIsRead) {
  ScratchFolder folder;
  std::string first = sample(100000), second = "<a> <b> <c> .\n", third = sample(5000);
  // A reader that stopped at the end of the first member would return only the first text.
  std::string path = folder.write("data.nt.gz", gzip(first) + gzip(second) + gzip(third));
  EXPECT_EQ(read_file(path), first + second + third);
}

TEST(RdfInput, DamagedGzipIsAReadError) {
  ScratchFolder folder;
  std::string good = gzip(sample(20000));
  std::string bad_crc = good;
  // The trailer is eight bytes, the CRC-32 and then the length, four each: the sixth byte from the
  // end lies in the former, the second from the end in the latter.
  bad_crc[bad_crc.size() - 6] ^= 0x55;  // in the CRC-32 of the trailer
  std::string bad_length = good;
  bad_length[bad_length.size() - 2] ^= 0x01;  // in the length of the trailer
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"crc.nt.gz", bad_crc},
      {"length.nt.gz", bad_length},
      {"truncated.nt.gz", good.substr(0, good.size() - 10)},
      {"empty.nt.gz", ""},
      {"trailing.nt.gz", good + "garbage"},
      {"plain.nt.gz", "<a> <b> <c> .\n"},  // named .gz but not compressed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error may come from opening or from reading; either is accepted as long as it mentions
    // gzip.
    auto read = read_file(folder.write(c.name, c.bytes));
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().find("gzip"), std::string::npos) << read.error();
  }
}

TEST(RdfInput, GzipBytesUnderAPlainNameAreHandedOverAsTheyAre) {
  ScratchFolder folder;
  std::string compressed = gzip("<a> <b> <c> .\n");
  // The name alone decides about decompression, not the gzip header in the content.
  EXPECT_EQ(read_file(folder.write("data.nt", compressed)), compressed);
}

TEST(RdfInput, OpeningFailuresNameThePathAsGiven) {
  ScratchFolder folder;
  std::string missing = folder.path("missing.ttl");
  auto opened = open_rdf_input(missing);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message, "opening " + missing + ": No such file or directory");
  EXPECT_EQ(opened.error().error_number, ENOENT);

  // A directory opens at the system call but is no file to read: refused at once.
  std::string directory = folder.path("");
  auto refused_directory = open_rdf_input(directory);
  ASSERT_FALSE(refused_directory.has_value());
  EXPECT_EQ(refused_directory.error().message, "opening " + directory + ": Is a directory");
  EXPECT_EQ(refused_directory.error().error_number, EISDIR);

  // A NUL byte would open a different file than the one named: refused before any system call.
  std::string real = folder.write("real", "<a> <b> <c> .\n");
  // The explicit length 5 keeps the NUL; as a plain C string the literal would be empty. The part
  // before the NUL names an existing file, so a path cut there would open.
  std::string with_nul = real + std::string("\0.ttl", 5);
  auto refused = open_rdf_input(with_nul);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "opening " + with_nul + ": file name contained an unexpected NUL byte");
  // Zero, as no system error stands behind this refusal.
  EXPECT_EQ(refused.error().error_number, 0);
}

// Valid UTF-8 such as \xC3\xA9 stays as it is, while a stray \xFF, a control character and the
// three bytes of a noncharacter are encoded byte by byte.
TEST(FileIri, IsTheAbsolutePathWithWhatAnIriCannotHoldPercentEncoded) {
  struct Case {
    std::string path;
    std::string iri;
  } cases[] = {
      {"/data/x.ttl", "file:///data/x.ttl"},
      {"/data/./sub/../x.ttl", "file:///data/x.ttl"},
      {"/a b/c%d#e?f.ttl", "file:///a%20b/c%25d%23e%3Ff.ttl"},
      {"/q/<\"{}|\\^`>.nt", "file:///q/%3C%22%7B%7D%7C%5C%5E%60%3E.nt"},
      {"/keep/-._~!$&'()*+,;=:@.nt", "file:///keep/-._~!$&'()*+,;=:@.nt"},
      {"/caf\xC3\xA9/\xE6\x97\xA5.ttl", "file:///caf\xC3\xA9/\xE6\x97\xA5.ttl"},
      {"/bad\xFF\x01.ttl", "file:///bad%FF%01.ttl"},
      {"/nonchar\xEF\xBF\xBE.ttl", "file:///nonchar%EF%BF%BE.ttl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_iri(c.path), c.iri) << c.path;
    EXPECT_TRUE(rdf::validate_absolute_iri(file_iri(c.path))) << c.path;
  }
  // A relative path is taken from the working directory.
  std::string cwd = std::filesystem::current_path().string();
  // Both sides go through file_iri, so the test holds even if the working directory contains
  // characters that need encoding.
  EXPECT_EQ(file_iri("x.ttl"), file_iri(cwd + "/x.ttl"));
  EXPECT_EQ(file_iri("./d/../x.ttl"), file_iri(cwd + "/x.ttl"));
}

}  // namespace
}  // namespace quarn::io
