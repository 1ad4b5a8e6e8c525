#include "rdf/iri.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "util/error.h"
#include "util/thread_object.h"
#include "util/utf8.h"

namespace quarn::rdf {
namespace {

// ---- Character classes of the IRI grammar (ASCII part) ----

enum CharClass : std::uint8_t {
  UNRESERVED = 1,  // ALPHA DIGIT - . _ ~
  SUB_DELIM = 2,   // ! $ & ' ( ) * + , ; =
  COLON = 4,
  AT = 8,
  SLASH = 16,
  QUESTION = 32,
};

constexpr std::uint8_t USERINFO_CHARS = UNRESERVED | SUB_DELIM | COLON;
constexpr std::uint8_t REG_NAME_CHARS = UNRESERVED | SUB_DELIM;
constexpr std::uint8_t PATH_CHARS = UNRESERVED | SUB_DELIM | COLON | AT | SLASH;
constexpr std::uint8_t QUERY_CHARS = PATH_CHARS | QUESTION;  // fragments take the same set

constexpr auto ASCII_CLASSES = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = UNRESERVED;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = UNRESERVED;
  for (int c = '0'; c <= '9'; ++c) t[c] = UNRESERVED;
  for (char c : {'-', '.', '_', '~'}) t[static_cast<unsigned char>(c)] = UNRESERVED;
  for (char c : {'!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '='})
    t[static_cast<unsigned char>(c)] = SUB_DELIM;
  t[':'] = COLON;
  t['@'] = AT;
  t['/'] = SLASH;
  t['?'] = QUESTION;
  return t;
}();

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// iprivate: private-use characters, allowed in the query only.
constexpr bool is_iprivate(char32_t cp) {
  return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && (cp & 0xFFFF) <= 0xFFFD);
}

// A code point as four (or, above U+FFFF, six) upper-case hex digits.
std::string hex_code(unsigned v) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int shift = v > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
    s.push_back(digits[(v >> shift) & 0xF]);
  return s;
}

std::unexpected<IriError> fail(std::string message) {
  return std::unexpected(IriError{std::move(message)});
}

std::unexpected<IriError> fail_at(std::string what, std::size_t pos) {
  return fail(std::move(what) + " at position " + std::to_string(pos));
}

// Checks one component against its character class: allowed ASCII characters, "%" with two
// hex digits, and (non-ASCII) ucschar, plus iprivate where allowed. `offset` is the
// component's position within the whole text, for messages.
std::expected<void, IriError> check_chars(std::string_view s, std::size_t offset,
                                          std::uint8_t allowed, bool allow_private = false) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (ASCII_CLASSES[c] & allowed) {
        ++i;
      } else if (c == '%') {
        if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2]))
          return fail_at("invalid percent-encoding", offset + i);
        i += 3;
      } else {
        return fail_at("invalid character U+" + hex_code(c), offset + i);
      }
      continue;
    }
    std::size_t at = i;
    auto cp = util::decode_utf8(s, i);
    if (!cp) return fail_at("invalid UTF-8", offset + at);
    if (!is_ucschar(*cp) && !(allow_private && is_iprivate(*cp)))
      return fail_at("invalid character U+" + hex_code(*cp), offset + at);
  }
  return {};
}

bool is_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s)
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// h16 groups (1-4 hex digits) separated by ":", one "::" at most, optionally ending in a
// dotted IPv4 address that counts as two groups.
bool is_ipv4(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    unsigned value = 0;
    while (i < s.size() && is_digit(s[i])) value = value * 10 + (s[i++] - '0');
    std::size_t len = i - start;
    if (len == 0 || len > 3 || value > 255 || (len > 1 && s[start] == '0')) return false;
    if (++parts == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

bool is_ipv6(std::string_view s) {
  int groups = 0;
  bool elided = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    elided = true;
    i = 2;
    if (i == s.size()) return true;
  }
  while (true) {
    std::size_t start = i;
    while (i < s.size() && is_hex(s[i]) && i - start < 5) ++i;
    std::size_t len = i - start;
    if (i < s.size() && s[i] == '.') {
      // A trailing IPv4 address in place of the last two groups.
      if (!is_ipv4(s.substr(start))) return false;
      groups += 2;
      break;
    }
    if (len == 0 || len > 4) return false;
    ++groups;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (elided) return false;
      elided = true;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a single trailing ":"
    }
  }
  return elided ? groups <= 7 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool is_ipvfuture(std::string_view s) {
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t i = 1;
  while (i < s.size() && is_hex(s[i])) ++i;
  if (i == 1 || i >= s.size() - 1 || s[i] != '.') return false;
  for (++i; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || !(ASCII_CLASSES[c] & (UNRESERVED | SUB_DELIM | COLON))) return false;
  }
  return true;
}

// [ iuserinfo "@" ] ihost [ ":" port ]
std::expected<void, IriError> check_authority(std::string_view a, std::size_t offset) {
  std::size_t host_start = 0;
  if (auto at = a.find('@'); at != std::string_view::npos) {
    QUARN_CHECK(check_chars(a.substr(0, at), offset, USERINFO_CHARS));
    host_start = at + 1;
  }
  std::string_view hostport = a.substr(host_start);
  std::size_t port_start;
  if (hostport.starts_with('[')) {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) return fail("unclosed IP literal in the authority");
    std::string_view literal = hostport.substr(1, close - 1);
    if (!is_ipv6(literal) && !is_ipvfuture(literal)) return fail("invalid IP literal");
    port_start = close + 1;
    if (port_start < hostport.size() && hostport[port_start] != ':')
      return fail_at("unexpected text after the IP literal", offset + host_start + port_start);
  } else {
    port_start = std::min(hostport.find(':'), hostport.size());
    QUARN_CHECK(check_chars(hostport.substr(0, port_start), offset + host_start, REG_NAME_CHARS));
  }
  if (port_start < hostport.size()) {
    for (char c : hostport.substr(port_start + 1))
      if (!is_digit(c)) return fail("invalid port");
  }
  return {};
}

// A set of ASCII delimiters, tested with one bit look-up per byte.
class Delimiters {
 public:
  constexpr explicit Delimiters(std::string_view chars) {
    for (char c : chars) bits_[static_cast<unsigned char>(c) >> 6] |= std::uint64_t{1} << (c & 63);
  }
  constexpr bool contains(unsigned char c) const {
    return c < 128 && (bits_[c >> 6] >> (c & 63)) & 1;
  }

 private:
  std::uint64_t bits_[2] = {0, 0};
};

// The position of the first delimiter at or after `from`, or the text's size.
std::size_t find_delimiter(std::string_view s, std::size_t from, Delimiters set) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (set.contains(static_cast<unsigned char>(s[i]))) return i;
  return s.size();
}

constexpr Delimiters SCHEME_END(":/?#");
constexpr Delimiters AUTHORITY_END("/?#");
constexpr Delimiters PATH_END("?#");

// An IRI reference cut into its five components (RFC 3986 appendix B), each checked.
struct Components {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

std::expected<Components, IriError> parse_reference(std::string_view text) {
  Components r;
  std::size_t i = 0;
  // A ":" before any "/", "?" or "#" ends a scheme; a relative reference cannot have one
  // in its first segment.
  std::size_t delim = find_delimiter(text, 0, SCHEME_END);
  if (delim < text.size() && text[delim] == ':') {
    if (!is_scheme(text.substr(0, delim))) return fail("invalid scheme");
    r.scheme = text.substr(0, delim);
    i = delim + 1;
  }
  if (text.substr(i).starts_with("//")) {
    std::size_t start = i + 2;
    std::size_t end = find_delimiter(text, start, AUTHORITY_END);
    r.authority = text.substr(start, end - start);
    QUARN_CHECK(check_authority(*r.authority, start));
    i = end;
  }
  std::size_t path_end = find_delimiter(text, i, PATH_END);
  r.path = text.substr(i, path_end - i);
  QUARN_CHECK(check_chars(r.path, i, PATH_CHARS));
  i = path_end;
  if (i < text.size() && text[i] == '?') {
    std::size_t end = std::min(text.find('#', i + 1), text.size());
    r.query = text.substr(i + 1, end - i - 1);
    QUARN_CHECK(check_chars(*r.query, i + 1, QUERY_CHARS, /*allow_private=*/true));
    i = end;
  }
  if (i < text.size()) {  // text[i] == '#'
    r.fragment = text.substr(i + 1);
    QUARN_CHECK(check_chars(*r.fragment, i + 1, QUERY_CHARS));
  }
  return r;
}

// RFC 3986 5.2.4: appends `in` to `out` with its "." and ".." segments removed. Removal
// never reaches below `floor`, the position in `out` where this path began.
void append_without_dot_segments(std::string& out, std::string_view in) {
  if (in.find('.') == std::string_view::npos) {
    out.append(in);
    return;
  }
  const std::size_t floor = out.size();
  auto pop_segment = [&] {
    std::size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos || slash < floor ? floor : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      pop_segment();
    } else if (in == "/..") {
      in = "/";
      pop_segment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      std::size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
}

void append_query_and_fragment(std::string& out, std::optional<std::string_view> query,
                               std::optional<std::string_view> fragment) {
  if (query) {
    out.push_back('?');
    out.append(*query);
  }
  if (fragment) {
    out.push_back('#');
    out.append(*fragment);
  }
}

}  // namespace

bool has_scheme(std::string_view iri) {
  std::size_t colon = iri.find(':');
  return colon != std::string_view::npos && is_scheme(iri.substr(0, colon));
}

std::expected<void, IriError> validate_iri_reference(std::string_view reference) {
  QUARN_CHECK(parse_reference(reference));
  return {};
}

std::expected<void, IriError> validate_absolute_iri(std::string_view iri) {
  QUARN_TRY(Components c, parse_reference(iri));
  if (!c.scheme) return fail("missing scheme (the IRI is relative)");
  return {};
}

std::expected<BaseIri, IriError> BaseIri::parse(std::string_view absolute_iri) {
  QUARN_TRY(Components c, parse_reference(absolute_iri));
  if (!c.scheme) return fail("missing scheme (a base IRI must be absolute)");
  BaseIri b;
  b.iri_ = std::string(absolute_iri);
  b.scheme_end_ = c.scheme->size();
  b.has_authority_ = c.authority.has_value();
  b.authority_end_ = b.has_authority_ ? b.scheme_end_ + 3 + c.authority->size() : b.scheme_end_ + 1;
  b.path_end_ = b.authority_end_ + c.path.size();
  b.has_query_ = c.query.has_value();
  b.query_end_ = b.has_query_ ? b.path_end_ + 1 + c.query->size() : b.path_end_;
  return b;
}

std::expected<std::string, IriError> BaseIri::resolve(std::string_view reference) const {
  QUARN_TRY(Components r, parse_reference(reference));
  // An absolute reference stands alone and is taken as written (the strict reading: "http:g"
  // is not relative): every reader and the query parser then give the same text the same IRI,
  // whether or not a base is in force.
  if (r.scheme) return std::string(reference);
  std::string out;
  out.reserve(iri_.size() + reference.size());
  if (r.authority) {
    out.append(iri_, 0, scheme_end_ + 1);
    out.append("//");
    out.append(*r.authority);
    append_without_dot_segments(out, r.path);
    append_query_and_fragment(out, r.query, r.fragment);
    return out;
  }
  std::string_view base(iri_);
  if (r.path.empty()) {
    // Same document: the base up to its query (or the reference's query instead).
    out.append(base.substr(0, r.query ? path_end_ : query_end_));
    append_query_and_fragment(out, r.query, r.fragment);
    return out;
  }
  out.append(base.substr(0, authority_end_));
  if (r.path.starts_with('/')) {
    append_without_dot_segments(out, r.path);
  } else {
    // Merge: the base path up to its last "/" (or "/" for an empty path under an
    // authority), then the reference path; dot segments go from the merged path.
    std::string_view base_path = base.substr(authority_end_, path_end_ - authority_end_);
    static util::ThreadObject<std::string> merged_texts;
    std::string& merged = merged_texts.get();
    merged.clear();
    if (has_authority_ && base_path.empty()) {
      merged.push_back('/');
    } else if (std::size_t slash = base_path.rfind('/'); slash != std::string_view::npos) {
      merged.append(base_path.substr(0, slash + 1));
    }
    merged.append(r.path);
    append_without_dot_segments(out, merged);
  }
  append_query_and_fragment(out, r.query, r.fragment);
  return out;
}

std::expected<std::string, IriError> resolve_iri(std::string_view base,
                                                 std::string_view reference) {
  QUARN_TRY(BaseIri b, BaseIri::parse(base));
  return b.resolve(reference);
}

}  // namespace quarn::rdf
