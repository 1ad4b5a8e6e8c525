#pragma once
// An in-memory JSON value: what the streaming JSON reader builds and the JSON-LD algorithms
// walk. Objects keep their entries ordered by key (UTF-8 byte order is code point order),
// which is the order the JSON-LD algorithms ask for wherever order matters.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace quarn::io::jsonld {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;
  static JsonValue boolean(bool b);
  static JsonValue number(double d);
  static JsonValue string(std::string s);
  static JsonValue array(JsonArray a = {});
  static JsonValue object(JsonObject o = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }
  // Null, boolean, number or string.
  bool is_scalar() const { return kind_ != Kind::Array && kind_ != Kind::Object; }

  bool as_bool() const { return bool_; }
  double as_number() const { return number_; }
  const std::string& as_string() const { return string_; }
  const JsonArray& as_array() const { return array_; }
  JsonArray& as_array() { return array_; }
  const JsonObject& as_object() const { return object_; }
  JsonObject& as_object() { return object_; }

  // Object lookup: the entry's value, or nullptr when absent (or not an object).
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool has(std::string_view key) const { return find(key) != nullptr; }

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  JsonArray array_;
  JsonObject object_;
};

// The items of a value that stands for a list: its items when it is an array, else the value.
std::span<const JsonValue> items_of(const JsonValue& v);
// The same, moved out of the value.
JsonArray take_items(JsonValue v);
// The value itself when it is an array, else a one-element array holding it.
JsonValue into_array(JsonValue v);
// An object of one entry, the value moved in.
JsonValue single_entry(std::string key, JsonValue v);

// JSON number text as ECMAScript's Number::toString writes it (shortest round trip).
std::string js_number_text(double d);

// The JSON Canonicalization Scheme (RFC 8785) text of a value.
std::string canonical_json(const JsonValue& v);

}  // namespace quarn::io::jsonld
