/*
 * Turns a local path into a file: IRI in two steps: the filesystem library makes the path absolute
 * and normal, then a scan copies or percent-encodes the text one character at a time. The scan
 * reads it as UTF-8, so a multi-byte character is kept or escaped whole.
 */
#include "io/file_iri.h"

#include <filesystem>
#include <system_error>

#include "rdf/iri.h"
#include "util/utf8.h"

namespace quarn::io {
namespace {

// An ASCII byte that stands as it is in an IRI path: unreserved, sub-delims, ":", "@", "/".
bool plain_ascii(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(':
    case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

void percent_encode(std::string& out, std::string_view bytes) {
  constexpr char HEX[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out += '%';
    out += HEX[b >> 4];
    out += HEX[b & 0xF];
  }
}

}  // namespace

std::string file_iri(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(p, ec);
  // If the absolute path cannot be found, the path as given is still normalised and encoded.
  if (!ec) p = absolute;
  std::string text = p.lexically_normal().string();

  std::string out = "file://";
  out.reserve(out.size() + text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (plain_ascii(text[pos])) {
        out += text[pos];
      } else {
        percent_encode(out, text.substr(pos, 1));
      }
      ++pos;
      continue;
    }
    std::size_t start = pos;
    std::optional<char32_t> cp = util::decode_utf8(text, pos);
    // A malformed byte is escaped alone and the scan resumes at the next one, so a stray 0xFF
    // becomes %FF and the text after it is still decoded.
    if (!cp) {
      percent_encode(out, text.substr(start, 1));
      pos = start + 1;
    } else if (rdf::is_ucschar(*cp)) {
      out.append(text, start, pos - start);
    } else {
      percent_encode(out, std::string_view(text).substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace quarn::io
