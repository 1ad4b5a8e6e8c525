#pragma once
// The payload counters of the four dictionary kinds and their keys in the default column
// family, in the order in which opening reads them.
#include <array>
#include <string_view>
#include <utility>

#include "core/term_id.h"

namespace quarn::store::rocks {

inline constexpr std::array<std::pair<core::TermKind, std::string_view>, 4> COUNTER_KEYS = {{
    {core::TermKind::Iri, "next_iri"},
    {core::TermKind::BlankNode, "next_blank"},
    {core::TermKind::Literal, "next_literal"},
    {core::TermKind::TripleTerm, "next_triple_term"},
}};

// The counter key of a dictionary kind.
constexpr std::string_view counter_key(core::TermKind kind) {
  for (const auto& [k, key] : COUNTER_KEYS) {
    if (k == kind) return key;
  }
  return {};
}

}  // namespace quarn::store::rocks
