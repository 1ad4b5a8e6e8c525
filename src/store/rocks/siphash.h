#pragma once
// SipHash-1-3 (one compression round per message word, three finalisation rounds) with a
// 128-bit key given as two little-endian halves. Used for content-addressed dictionary keys,
// where the key is a fixed format constant, not a secret.
#include <cstdint>
#include <string_view>

namespace quarn::store::rocks {

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view message);

}  // namespace quarn::store::rocks
