#pragma once
// The table of 248 well-known IRIs: a Vocab id's payload is the IRI's index. The order is
// part of the stored format.
#include <array>
#include <optional>
#include <string_view>

#include "core/term_id.h"

namespace quarn::core {

inline constexpr std::size_t WELL_KNOWN_IRI_COUNT = 248;
extern const std::array<std::string_view, WELL_KNOWN_IRI_COUNT> WELL_KNOWN_IRIS;

// The Vocab id of an IRI that is exactly one of the entries; nothing otherwise.
std::optional<TermId> vocab_id(std::string_view iri);

// The IRI of a Vocab payload; nothing for a payload of 248 or more.
std::optional<std::string_view> vocab_iri(std::uint64_t payload);

}  // namespace quarn::core
