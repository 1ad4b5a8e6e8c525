#include "util/debug_string.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "util/utf8.h"

namespace quarn::util {

namespace {

// Characters that a quoted text shows as an escape: controls, format characters, line and
// paragraph separators, unassigned, private-use and surrogate code points, and the marks that
// combine with the character before them.
bool needs_escape(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
      return true;
    default:
      return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
  }
}

}  // namespace

std::string debug_string(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto cp = util::decode_utf8(text, pos);
    if (!cp) {
      // A byte that starts no valid sequence stands for U+FFFD, as str_from_utf8 shows it.
      out += "\xEF\xBF\xBD";
      ++pos;
      continue;
    }
    switch (*cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (needs_escape(*cp)) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(*cp));
          out += escape;
        } else {
          util::append_utf8(out, *cp);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quarn::util
