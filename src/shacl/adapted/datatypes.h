#pragma once
// Literal values and their order for the adapted engine: lexical validity per datatype,
// comparison across the numeric types, strings, booleans, date/time values and durations.
#include <cstdint>

#include "shacl/adapted/model.h"
#include "shacl/adapted/model_vocab.h"

namespace quarn::shacl::adapted {

enum class LiteralOrder : std::int8_t { Less = -1, Equal = 0, Greater = 1, Incomparable = -2 };

// Whether the literal's lexical form is valid for its datatype, as this engine's row of
// EngineDifferences reads it (any form of a datatype it does not check is valid).
bool is_valid_lexical(const TermTable& terms, LocalTermId literal);

LiteralOrder compare_literals(const TermTable& terms, const EngineVocab& vocab, LocalTermId a,
                              LocalTermId b);

// RFC 4647 basic filtering: "*" matches any non-empty tag, otherwise case-insensitive
// equality or a prefix followed by "-".
bool lang_matches(std::string_view tag, std::string_view range);

}  // namespace quarn::shacl::adapted
