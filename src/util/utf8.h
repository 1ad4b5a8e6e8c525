#pragma once
// UTF-8 validation, decoding and encoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::util {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point starting at bytes[pos] and advances pos past it; nothing (pos
// unchanged) when the sequence there is malformed or pos is at the end.
std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 encoding of a code point (which must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// Number of code points of valid UTF-8 text.
std::size_t utf8_length(std::string_view text);

}  // namespace quarn::util
