/*
 * Packs quads into byte strings and parses them back in the same order. push_back writes a flag
 * byte, then subject, predicate and object, then the graph name if the flag is 1, and Reader::next
 * follows the same sequence. The bytes hold no end marks or checks, so put_term and Reader::term
 * have to change together: a field added on one side alone shifts what is read after it.
 */
#include "engine/write/quad_buffer.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn::engine {
namespace {

// How a term is written: one byte of kind, then its texts, each as its length (4 bytes) and
// its bytes; a triple term as its three terms.
enum class Kind : std::uint8_t { Iri, BlankNode, TypedLiteral, LangLiteral, Triple };

void put_text(std::string& out, std::string_view text) {
  // The text "abc" takes 7 bytes, 4 for the length in the machine's own byte order and 3 for the
  // letters.
  auto length = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&length), sizeof length);
  out.append(text);
}

}  // namespace

void QuadBuffer::put_term(std::string& out, const rdf::Term& term) {
  switch (term.type()) {
    case rdf::TermType::Iri:
      out.push_back(static_cast<char>(Kind::Iri));
      put_text(out, term.value());
      return;
    case rdf::TermType::BlankNode:
      out.push_back(static_cast<char>(Kind::BlankNode));
      put_text(out, term.value());
      return;
    case rdf::TermType::Literal:
      if (term.has_language()) {
        out.push_back(static_cast<char>(Kind::LangLiteral));
        out.push_back(static_cast<char>(term.direction()));
        put_text(out, term.value());
        put_text(out, term.language());
      } else {
        out.push_back(static_cast<char>(Kind::TypedLiteral));
        put_text(out, term.value());
        put_text(out, term.datatype());
      }
      return;
    case rdf::TermType::Triple:
      out.push_back(static_cast<char>(Kind::Triple));
      put_term(out, term.triple().subject);
      put_term(out, term.triple().predicate);
      put_term(out, term.triple().object);
      return;
  }
}

void QuadBuffer::push_back(const rdf::Quad& quad) {
  // The size is tested before a quad, never within one, so a block of 1,048,575 bytes still takes
  // another whole quad and ends past BLOCK_BYTES. The extra eighth reserved, 131,072 bytes,
  // absorbs that overrun without a reallocation unless the last quad is larger.
  if (blocks_.empty() || blocks_.back().size() >= BLOCK_BYTES) {
    blocks_.emplace_back();
    blocks_.back().reserve(BLOCK_BYTES + BLOCK_BYTES / 8);
  }
  std::string& out = blocks_.back();
  const std::size_t before = out.size();
  try {
    out.push_back(quad.graph_name ? 1 : 0);
    put_term(out, quad.subject);
    put_term(out, quad.predicate);
    put_term(out, quad.object);
    if (quad.graph_name) put_term(out, *quad.graph_name);
  } catch (...) {
    out.resize(before);  // no quad half written
    throw;
  }
  // Counted only once the quad is whole, so size_ stays right when an append throws.
  ++size_;
}

rdf::Term QuadBuffer::Reader::term() {
  const std::string& block = buffer_.blocks_[block_];
  auto text = [&] {
    std::uint32_t length;
    // The length can start at any offset, so it is copied out instead of read through a pointer
    // that would need alignment.
    std::memcpy(&length, block.data() + at_, sizeof length);
    at_ += sizeof length;
    std::string out(block, at_, length);
    at_ += length;
    return out;
  };
  auto kind = static_cast<Kind>(block[at_++]);
  switch (kind) {
    case Kind::Iri:
      return rdf::Term::iri(text());
    case Kind::BlankNode:
      return rdf::Term::blank_node(text());
    case Kind::TypedLiteral: {
      // Read in a statement of its own because C++ leaves the order of argument evaluation open:
      // two text() calls in one argument list could swap the lexical form and the datatype.
      std::string lexical = text();
      return rdf::Term::typed_literal(std::move(lexical), text());
    }
    case Kind::LangLiteral: {
      auto direction = static_cast<rdf::Direction>(block[at_++]);
      std::string lexical = text();
      return rdf::Term::lang_literal(std::move(lexical), text(), direction);
    }
    case Kind::Triple: {
      rdf::Term subject = term();
      rdf::Term predicate = term();
      return rdf::Term::triple(std::move(subject), std::move(predicate), term());
    }
  }
  return rdf::Term();
}

bool QuadBuffer::Reader::next(rdf::Quad& quad) {
  // One step is enough: push_back keeps filling an empty last block, so no empty block has another
  // after it.
  if (block_ < buffer_.blocks_.size() && at_ == buffer_.blocks_[block_].size()) {
    ++block_;
    at_ = 0;
  }
  if (block_ == buffer_.blocks_.size()) return false;
  const bool named = buffer_.blocks_[block_][at_++] != 0;
  quad.subject = term();
  quad.predicate = term();
  quad.object = term();
  if (named) {
    quad.graph_name = term();
  } else {
    // The caller may reuse one quad for the whole read, and a graph name left from the previous
    // one would move this quad out of the default graph.
    quad.graph_name.reset();
  }
  return true;
}

}  // namespace quarn::engine
