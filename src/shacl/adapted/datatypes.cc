/*
 * Turns literals into typed values and orders them, checks whether a literal's text is valid for
 * its datatype, and matches language tags against ranges. compare_literals() drives the ordering:
 * literal_value() parses each side according to its datatype family, number_of() picks out the
 * numeric results for compare_numbers(), and other values are compared only with their own kind.
 * Text that cannot be parsed becomes an empty value, which ends as Incomparable and not as an
 * error. No state is kept between calls; everything is read from the term table and vocabulary
 * passed in.
 */
#include "shacl/adapted/datatypes.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <variant>

#include "shacl/common/engine_differences.h"
#include "xsd/datetime.h"
#include "xsd/duration.h"
#include "xsd/lexical.h"
#include "xsd/number_text.h"

namespace quarn::shacl::adapted {
namespace {

using i128 = __int128;
constexpr i128 DECIMAL_SCALE = 1'000'000'000'000'000'000;  // 10^18

enum class Family { Text, Boolean, Integer, Decimal, Floating, Temporal, Duration, Other };

Family family_of(LocalTermId datatype, const EngineVocab& v) {
  if (datatype == v.xsd_string || datatype == v.xsd_anyURI || datatype == v.langString) return Family::Text;
  if (datatype == v.xsd_boolean) return Family::Boolean;
  // The range test relies on the vocabulary giving the derived integer types consecutive ids from
  // xsd_long to xsd_unsignedByte. Inserting an unrelated term between them would make it an
  // integer type here.
  if (datatype == v.xsd_integer || (datatype >= v.xsd_long && datatype <= v.xsd_unsignedByte)) {
    return Family::Integer;
  }
  if (datatype == v.xsd_decimal) return Family::Decimal;
  if (datatype == v.xsd_float || datatype == v.xsd_double) return Family::Floating;
  if (datatype == v.xsd_date || datatype == v.xsd_dateTime || datatype == v.xsd_time) return Family::Temporal;
  if (datatype == v.xsd_duration) return Family::Duration;
  return Family::Other;
}

// A signed integer text: its sign and digits without leading zeros ("0" for zero).
struct IntegerText {
  bool negative = false;
  std::string_view digits;
};

// Accepts an optional sign followed by digits only. "-007" gives negative with digits "7"; an
// empty text or a sign alone gives nothing. The digits are a view into the caller's text and do
// not own it.
std::optional<IntegerText> integer_text(std::string_view text) {
  IntegerText out;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // Zero has no sign, so "-0" and "0" have the same form.
  if (text == "0") out.negative = false;
  out.digits = text;
  return out;
}

// The digits as a 128-bit number; nothing on overflow.
std::optional<i128> to_i128(const IntegerText& n) {
  // The magnitude is built first and negated last. It is at most 2^127 - 1, so the negation cannot
  // overflow.
  i128 value = 0;
  for (char c : n.digits) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  return n.negative ? -value : value;
}

// An integer too large for to_i128(). The digits carry no sign and no leading zeros, and
// order_big() needs this because it compares lengths first.
struct BigInteger {
  bool negative;
  std::string digits;
};

// One alternative serves date, dateTime and time, so equal variant indexes do not mean equal
// datatypes; compare_literals() checks the datatype inside as well.
struct Temporal {
  xsd::DateTime value;
};

using LiteralValue = std::variant<std::monostate, i128, BigInteger, /*decimal*/ std::pair<i128, int>,
                                  double, std::string_view, bool, Temporal, xsd::Duration>;
// The decimal alternative holds the count of 10^-18 units; its int is unused padding so the
// variant tells it apart from the integer alternative.

std::optional<double> parse_xsd_double(std::string_view text) {
  return xsd::read_double(text, xsd::FloatWords::Xsd);
}

// A decimal text as a count of 10^-18; nothing when it has no such exact value.
std::optional<i128> parse_decimal(std::string_view text, bool* valid) {
  *valid = false;
  // An empty return has two meanings, told apart by *valid: false for malformed text, true for a
  // correct decimal that the fixed-point form cannot hold. "1.25" becomes 1250000000000000000
  // units.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // "5." and ".5" pass, since one side of the point may be empty; "." or a sign alone does not.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  *valid = true;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Trailing zeros were removed first, so they do not count against the 18 digits that a unit of
  // 10^-18 can express.
  if (fraction.size() > 18) return std::nullopt;
  i128 value = 0;
  for (char c : whole) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  // Scaling limits the whole part to about 1.7 * 10^20. Beyond that *valid is already true, and
  // literal_value() falls back to a double.
  if (__builtin_mul_overflow(value, DECIMAL_SCALE, &value)) return std::nullopt;
  i128 unit = DECIMAL_SCALE;
  for (char c : fraction) {
    unit /= 10;
    value += unit * (c - '0');  // below one whole: cannot overflow once the whole part fitted
  }
  return negative ? -value : value;
}

// Must cover the same datatypes that family_of() calls Temporal, because literal_value()
// dereferences the answer unchecked.
std::optional<xsd::Datatype> temporal_type(LocalTermId datatype, const EngineVocab& v) {
  if (datatype == v.xsd_dateTime) return xsd::Datatype::DateTime;
  if (datatype == v.xsd_date) return xsd::Datatype::Date;
  if (datatype == v.xsd_time) return xsd::Datatype::Time;
  return std::nullopt;
}

// An empty variant stands for three cases: the term is not a literal, its text is malformed, or
// its datatype has no ordering here. The string_view alternative does not own its text, so the
// value must not outlive the text held by the term table.
LiteralValue literal_value(const TermTable& terms, const EngineVocab& v, LocalTermId id) {
  if (!terms.is_literal(id)) return {};
  const TermRecord& record = terms.record(id);
  std::string_view text = *terms.text(id);
  if (record.has_language) return text;
  switch (family_of(record.datatype, v)) {
    case Family::Text: return text;
    case Family::Boolean:
      if (text == "true" || text == "1") return true;
      if (text == "false" || text == "0") return false;
      return {};
    case Family::Integer: {
      auto n = integer_text(text);
      if (!n) return {};
      // The 128-bit form is tried first, so BigInteger appears only for integers that do not fit
      // it.
      if (auto small = to_i128(*n)) return *small;
      return BigInteger{n->negative, std::string(n->digits)};
    }
    case Family::Decimal: {
      bool valid = false;
      if (auto units = parse_decimal(text, &valid)) return std::pair<i128, int>{*units, 0};
      if (!valid) return {};
      if (auto d = parse_xsd_double(text)) return *d;  // beyond 10^-18 exactness: nearest double
      return {};
    }
    case Family::Floating:
      if (auto d = parse_xsd_double(text)) return *d;
      return {};
    case Family::Temporal: {
      auto parsed = xsd::DateTime::parse(text, *temporal_type(record.datatype, v));
      if (!parsed) return {};
      return Temporal{*parsed};
    }
    case Family::Duration: {
      auto parsed = xsd::Duration::parse(text, xsd::Datatype::Duration);
      if (!parsed) return {};
      return *parsed;
    }
    case Family::Other: return {};
  }
  return {};
}

LiteralOrder from_partial(std::partial_ordering o) {
  if (o == std::partial_ordering::less) return LiteralOrder::Less;
  if (o == std::partial_ordering::greater) return LiteralOrder::Greater;
  if (o == std::partial_ordering::equivalent) return LiteralOrder::Equal;
  return LiteralOrder::Incomparable;
}

template <class T>
LiteralOrder order_of(const T& a, const T& b) {
  return a < b ? LiteralOrder::Less : b < a ? LiteralOrder::Greater : LiteralOrder::Equal;
}

LiteralOrder order_doubles(double a, double b) {
  // Both "<" tests in order_of() are false for NaN, so without this check NaN would come out as
  // Equal to every number.
  if (std::isnan(a) || std::isnan(b)) return LiteralOrder::Incomparable;
  return order_of(a, b);
}

double big_to_double(const BigInteger& b) {
  std::string text = (b.negative ? "-" : "") + b.digits;
  return std::strtod(text.c_str(), nullptr);
}

// Signs decide first, then the number of digits, then the digits themselves, which sort correctly
// as text once the lengths match. For two negatives the outcome is reversed: digits ending in 12
// against 13, otherwise alike, are Less in magnitude and so Greater in value.
LiteralOrder order_big(const BigInteger& a, const BigInteger& b) {
  if (a.negative != b.negative) return a.negative ? LiteralOrder::Less : LiteralOrder::Greater;
  LiteralOrder magnitude = a.digits.size() != b.digits.size()
                               ? order_of(a.digits.size(), b.digits.size())
                               : order_of(a.digits, b.digits);
  if (!a.negative || magnitude == LiteralOrder::Equal) return magnitude;
  return magnitude == LiteralOrder::Less ? LiteralOrder::Greater : LiteralOrder::Less;
}

// A numeric value as one of the four numeric alternatives, or nothing.
struct Number {
  enum class Kind { Int, Big, Dec, Double } kind;
  i128 fixed = 0;  // Int, or Dec units
  // Points into the LiteralValue given to number_of(), so that value must live as long as the
  // Number.
  const BigInteger* big = nullptr;
  double real = 0;
};

std::optional<Number> number_of(const LiteralValue& v) {
  if (auto* i = std::get_if<i128>(&v)) return Number{Number::Kind::Int, *i};
  if (auto* b = std::get_if<BigInteger>(&v)) return Number{Number::Kind::Big, 0, b};
  if (auto* d = std::get_if<std::pair<i128, int>>(&v)) return Number{Number::Kind::Dec, d->first};
  if (auto* r = std::get_if<double>(&v)) return Number{Number::Kind::Double, 0, nullptr, *r};
  return std::nullopt;
}

double to_double(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Int: return static_cast<double>(n.fixed);
    case Number::Kind::Dec: return static_cast<double>(n.fixed) / 1e18;
    case Number::Kind::Big: return big_to_double(*n.big);
    case Number::Kind::Double: return n.real;
  }
  return 0;
}

LiteralOrder compare_numbers(const Number& a, const Number& b) {
  using NK = Number::Kind;
  // One double makes the whole comparison a double comparison, with its rounding: the integer
  // 9007199254740993 compares Equal to the double 9007199254740992.
  if (a.kind == NK::Double || b.kind == NK::Double) return order_doubles(to_double(a), to_double(b));
  if (a.kind == NK::Big && b.kind == NK::Big) return order_big(*a.big, *b.big);
  // A big integer lies outside the 128-bit range, so its sign decides against the others.
  if (a.kind == NK::Big) return a.big->negative ? LiteralOrder::Less : LiteralOrder::Greater;
  if (b.kind == NK::Big) return b.big->negative ? LiteralOrder::Greater : LiteralOrder::Less;
  if (a.kind == b.kind) return order_of(a.fixed, b.fixed);
  // One side is an integer and the other counts units of 10^-18, so the integer is scaled before
  // comparing. For 2 against 1.5 this compares 2 * 10^18 with 1.5 * 10^18 and gives Greater.
  i128 x = a.fixed, y = b.fixed;
  if (a.kind == NK::Int && __builtin_mul_overflow(x, DECIMAL_SCALE, &x)) return LiteralOrder::Incomparable;
  if (b.kind == NK::Int && __builtin_mul_overflow(y, DECIMAL_SCALE, &y)) return LiteralOrder::Incomparable;
  return order_of(x, y);
}

}  // namespace

// The term must be a literal whose datatype has a text, because both lookups are dereferenced
// without a check.
bool is_valid_lexical(const TermTable& terms, LocalTermId literal) {
  return xsd::is_valid_lexical(*terms.text(terms.record(literal).datatype), *terms.text(literal),
                               ADAPTED_ENGINE.lexical_forms);
}

LiteralOrder compare_literals(const TermTable& terms, const EngineVocab& vocab, LocalTermId a,
                              LocalTermId b) {
  LiteralValue x = literal_value(terms, vocab, a), y = literal_value(terms, vocab, b);
  // A malformed literal is Incomparable even with itself, so Equal here means equal values and not
  // equal terms.
  if (std::holds_alternative<std::monostate>(x) || std::holds_alternative<std::monostate>(y)) {
    return LiteralOrder::Incomparable;
  }
  // A language-tagged string is ordered against nothing, as by SPARQL's "<" and "<=" through
  // which SHACL defines the range and less-than components.
  if (terms.record(a).has_language || terms.record(b).has_language)
    return LiteralOrder::Incomparable;
  auto nx = number_of(x), ny = number_of(y);
  if (nx && ny) return compare_numbers(*nx, *ny);
  // A number against a string, boolean, date or duration has no order.
  if (nx || ny) return LiteralOrder::Incomparable;
  // From here on both sides hold the same alternative, which is why the std::get calls on y cannot
  // throw.
  if (x.index() != y.index()) return LiteralOrder::Incomparable;
  // Strings are ordered by their bytes, which for UTF-8 is the order of the code points and not
  // that of a language.
  if (auto* s = std::get_if<std::string_view>(&x)) return order_of(*s, std::get<std::string_view>(y));
  if (auto* t = std::get_if<bool>(&x)) return order_of(*t, std::get<bool>(y));
  if (auto* t = std::get_if<Temporal>(&x)) {
    const Temporal& u = std::get<Temporal>(y);
    if (t->value.datatype() != u.value.datatype()) return LiteralOrder::Incomparable;
    return from_partial(xsd::compare(t->value, u.value));
  }
  // XSD durations are only partly ordered: P1M against P30D has no fixed answer, and
  // from_partial() maps an unordered pair to Incomparable.
  if (auto* d = std::get_if<xsd::Duration>(&x)) return from_partial(xsd::compare(*d, std::get<xsd::Duration>(y)));
  return LiteralOrder::Incomparable;
}

// Matches a range as a prefix that ends at a subtag boundary, ignoring case. Range "en" matches
// "EN" and "en-GB" but not "eng", and range "en-GB" does not match the shorter tag "en". The range
// "*" accepts any tag that is not empty.
bool lang_matches(std::string_view tag, std::string_view range) {
  if (range == "*") return !tag.empty();
  if (tag.size() < range.size()) return false;
  for (std::size_t i = 0; i < range.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tag[i])) != std::tolower(static_cast<unsigned char>(range[i]))) {
      return false;
    }
  }
  // The size check above makes the tag at least as long as the range, so when the lengths differ
  // this index is inside the tag.
  return tag.size() == range.size() || tag[range.size()] == '-';
}

}  // namespace quarn::shacl::adapted
