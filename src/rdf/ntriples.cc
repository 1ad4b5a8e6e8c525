#include "rdf/ntriples.h"

#include <string_view>

namespace quarn::rdf {
namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void append_uchar4(std::string& out, unsigned cp) {
  char buf[6] = {'\\', 'u', HEX_DIGITS[(cp >> 12) & 0xF], HEX_DIGITS[(cp >> 8) & 0xF],
                 HEX_DIGITS[(cp >> 4) & 0xF], HEX_DIGITS[cp & 0xF]};
  out.append(buf, sizeof buf);
}

// Bytes that a literal's lexical form cannot carry as they stand: control characters, the
// quote, the backslash, DEL, and 0xEF (the lead byte of U+FFFE and U+FFFF, which are not
// XML 1.1 characters and so take a \u escape).
constexpr bool literal_byte_needs_care(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == 0x7F || c == 0xEF;
}

// Bytes that an IRI between angle brackets cannot carry: what the IRIREF production
// excludes. A well-formed IRI has none of them; any that a caller let through is written as
// a \u escape so that the output still parses back to the same text.
constexpr bool iri_byte_needs_escape(unsigned char c) {
  switch (c) {
    case '<': case '>': case '"': case '{': case '}': case '|': case '^': case '`': case '\\':
      return true;
    default:
      return c <= 0x20;
  }
}

void write_iri(std::string& out, std::string_view iri) {
  out.push_back('<');
  std::size_t start = 0;
  for (std::size_t i = 0; i < iri.size(); ++i) {
    auto c = static_cast<unsigned char>(iri[i]);
    if (!iri_byte_needs_escape(c)) continue;
    out.append(iri, start, i - start);
    append_uchar4(out, c);
    start = i + 1;
  }
  out.append(iri, start, iri.size() - start);
  out.push_back('>');
}

// The canonical quoted form: \b \t \n \f \r \" \\ as two-character escapes; the other
// C0 controls, DEL, U+FFFE and U+FFFF as \u with four upper-case hex digits; everything
// else as it stands.
void write_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!literal_byte_needs_care(c)) continue;
    if (c == 0xEF) {
      // U+FFFE and U+FFFF are EF BF BE and EF BF BF; other EF sequences stay as they are.
      if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
        out.append(text, start, i - start);
        append_uchar4(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
        i += 2;
        start = i + 1;
      }
      continue;
    }
    out.append(text, start, i - start);
    start = i + 1;
    switch (c) {
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      default: append_uchar4(out, c); break;
    }
  }
  out.append(text, start, text.size() - start);
  out.push_back('"');
}

// Language tags are case-insensitive; the canonical form writes them in lower case.
void write_language(std::string& out, std::string_view tag) {
  for (char c : tag) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
}

}  // namespace

// "s p o", the shared body of triple terms, N-Triples and N-Quads lines.
static void write_components(std::string& out, const Term& s, const Term& p, const Term& o) {
  write_ntriples(out, s);
  out.push_back(' ');
  write_ntriples(out, p);
  out.push_back(' ');
  write_ntriples(out, o);
}

void write_ntriples(std::string& out, const Term& term) {
  switch (term.type()) {
    case TermType::Iri:
      write_iri(out, term.value());
      return;
    case TermType::BlankNode:
      out.append("_:");
      out.append(term.value());
      return;
    case TermType::Literal:
      write_quoted(out, term.value());
      if (term.has_language()) {
        out.push_back('@');
        write_language(out, term.language());
        if (term.direction() == Direction::Ltr) out.append("--ltr");
        if (term.direction() == Direction::Rtl) out.append("--rtl");
      } else if (!term.is_simple_literal()) {
        out.append("^^");
        write_iri(out, term.datatype());
      }
      return;
    case TermType::Triple: {
      const Triple& t = term.triple();
      out.append("<<( ");
      write_components(out, t.subject, t.predicate, t.object);
      out.append(" )>>");
      return;
    }
  }
}

std::string to_ntriples(const Term& term) {
  std::string out;
  write_ntriples(out, term);
  return out;
}

std::string to_ntriples(const Triple& triple) {
  std::string out;
  write_components(out, triple.subject, triple.predicate, triple.object);
  out.append(" .");
  return out;
}

std::string to_nquads(const Quad& quad) {
  std::string out;
  write_components(out, quad.subject, quad.predicate, quad.object);
  if (quad.graph_name) {
    out.push_back(' ');
    write_ntriples(out, *quad.graph_name);
  }
  out.append(" .");
  return out;
}

}  // namespace quarn::rdf
