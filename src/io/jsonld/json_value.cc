/*
 * Builds, compares and queries JSON values and writes them out as text. A value carries a kind tag
 * beside one member per kind, so the factories set the tag together with its member, and lookup
 * and equality consult the tag first. The list helpers let callers treat a lone value and an array
 * alike. Serialisation recurses through the value, taking number text from the ECMAScript-style
 * formatter and ordering object entries by a UTF-16 form of their keys.
 */
#include "io/jsonld/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quarn::io::jsonld {

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

JsonValue JsonValue::number(double d) {
  JsonValue v;
  v.kind_ = Kind::Number;
  v.number_ = d;
  return v;
}

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

JsonValue JsonValue::array(JsonArray a) {
  JsonValue v;
  v.kind_ = Kind::Array;
  v.array_ = std::move(a);
  return v;
}

JsonValue JsonValue::object(JsonObject o) {
  JsonValue v;
  v.kind_ = Kind::Object;
  v.object_ = std::move(o);
  return v;
}

// The pointer leads into this value's own map, so it stays good while other entries are added but
// not once its entry is erased or the value destroyed.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &it->second;
}

JsonValue* JsonValue::find(std::string_view key) {
  if (kind_ != Kind::Object) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &it->second;
}

// Numbers compare as doubles: NaN differs from itself and negative zero equals zero. Arrays must
// match item by item in order.
bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null: return true;
    case JsonValue::Kind::Bool: return a.bool_ == b.bool_;
    case JsonValue::Kind::Number: return a.number_ == b.number_;
    case JsonValue::Kind::String: return a.string_ == b.string_;
    case JsonValue::Kind::Array: return a.array_ == b.array_;
    case JsonValue::Kind::Object: return a.object_ == b.object_;
  }
  return false;
}

// For a non-array the span points at the caller's own object, so v must outlive the span. An empty
// array gives no items, while null gives one.
std::span<const JsonValue> items_of(const JsonValue& v) {
  if (v.is_array()) return v.as_array();
  return std::span<const JsonValue>(&v, 1);
}

JsonArray take_items(JsonValue v) {
  if (v.is_array()) return std::move(v.as_array());
  JsonArray out;
  out.push_back(std::move(v));
  return out;
}

JsonValue into_array(JsonValue v) {
  if (v.is_array()) return v;
  return JsonValue::array(take_items(std::move(v)));
}

JsonValue single_entry(std::string key, JsonValue v) {
  JsonObject o;
  o.emplace(std::move(key), std::move(v));
  return JsonValue::object(std::move(o));
}

// The shortest scientific text is split into its digits and exponent, and the decimal point is
// then placed by hand. The test for zero also catches negative zero, which loses its sign.
std::string js_number_text(double d) {
  if (d == 0) return "0";
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  std::string out;
  if (d < 0) {
    out = "-";
    d = -d;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars takes a minus sign but no plus, so a plus is stepped over.
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  const int k = static_cast<int>(digits.size());
  // The value is 0.digits times ten to the n, with k digits. 1234.5 has digits 12345 and exponent
  // 3, so n is 4 and the point goes after the fourth digit.
  const int n = exp + 1;
  // A whole number is padded with zeros: 1500 has digits 15 and n of 4, so two zeros follow. 1e21
  // has n of 22 and falls through to the exponent form.
  if (k <= n && n <= 21) {
    out += digits + std::string(n - k, '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    // 0.00001 has n of -4 and gets four zeros after the point; 1e-7 has n of -6 and is written
    // with an exponent.
    out += "0." + std::string(-n, '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (n - 1 >= 0) ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

void canonical_string(std::string& out, const std::string& s) {
  out += '"';
  // The bytes are read as unsigned, because a signed byte of 0x80 or more would be negative and
  // pass the control character test below. UTF-8 sequences are thus copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Keys sort by their UTF-16 code units.
std::u16string utf16_key(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // The bound on i + j keeps a sequence cut short by the end of the string from reading past it.
    for (int j = 1; j < len && i + j < s.size(); ++j) cp = (cp << 6) | (s[i + j] & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      // Code points above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, which splits into
      // 0xD83D and 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void canonical_into(std::string& out, const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case JsonValue::Kind::Number: out += js_number_text(v.as_number()); break;
    case JsonValue::Kind::String: canonical_string(out, v.as_string()); break;
    case JsonValue::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.as_array()) {
        if (!first) out += ',';
        first = false;
        canonical_into(out, item);
      }
      out += ']';
      break;
    }
    case JsonValue::Kind::Object: {
      // The map's byte order is not enough here: U+FB33 sorts before U+1F600 in UTF-8, but after
      // it in UTF-16, where the latter starts with 0xD83D. Pointers to the entries spare copying
      // the values.
      std::vector<std::pair<std::u16string, const JsonObject::value_type*>> entries;
      for (const auto& entry : v.as_object()) entries.emplace_back(utf16_key(entry.first), &entry);
      std::sort(entries.begin(), entries.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      bool first = true;
      for (const auto& [key, entry] : entries) {
        if (!first) out += ',';
        first = false;
        canonical_string(out, entry->first);
        out += ':';
        canonical_into(out, entry->second);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string canonical_json(const JsonValue& v) {
  std::string out;
  canonical_into(out, v);
  return out;
}

}  // namespace quarn::io::jsonld
