#pragma once
// The value of one hexadecimal digit, shared by every reader of %XX and \uXXXX escapes.

namespace quarn::util {

// 0–15 for '0'–'9', 'a'–'f' and 'A'–'F'; -1 for anything else (a negative char included).
constexpr int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quarn::util
