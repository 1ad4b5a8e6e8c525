#pragma once
// EncodedQuad: a quad as four TermIds (no graph name for the default graph), and
// GraphSelector: the graph part of every scan.
#include <cstddef>
#include <optional>
#include <string>

#include "core/term_id.h"

namespace quarn::store {

struct EncodedQuad {
  core::TermId subject;
  core::TermId predicate;
  core::TermId object;
  std::optional<core::TermId> graph_name = std::nullopt;  // none for the default graph

  // EncodedQuad { subject: Iri#3, predicate: Vocab#0, object: ..., graph_name: None }
  std::string debug() const;

  friend bool operator==(const EncodedQuad&, const EncodedQuad&) = default;
};

struct EncodedQuadHash {
  std::size_t operator()(const EncodedQuad& q) const noexcept;
};

struct GraphSelector {
  enum class Kind : unsigned char { DefaultGraph = 0, Named = 1, AllNamed = 2, Any = 3 };

  static GraphSelector default_graph() { return {Kind::DefaultGraph, {}}; }
  static GraphSelector named(core::TermId graph) { return {Kind::Named, graph}; }
  static GraphSelector all_named() { return {Kind::AllNamed, {}}; }
  static GraphSelector any() { return {Kind::Any, {}}; }

  Kind kind;
  core::TermId graph;  // the graph of a Named selector
};

}  // namespace quarn::store
