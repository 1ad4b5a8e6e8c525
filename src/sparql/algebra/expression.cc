/*
 * Maps between the built-in functions of the query language and their keywords, and holds how many
 * arguments each one takes. The arity table carries no names: find_builtin walks it and asks
 * builtin_name for each row's spelling, so a keyword is written in one place only. That same
 * spelling serves the printer, which makes the names both lookup keys and output text. A new
 * built-in therefore needs a table row and a case in the switch; with one missing, its keyword is
 * not found. Everything here is constant data, so there is no set-up and no order of calls.
 */
#include "sparql/algebra/expression.h"

#include <array>

namespace quarn::sparql {
namespace {

// Argument counts; the names come from builtin_name.
constexpr std::array BUILTINS{
    BuiltInArity{BuiltIn::Str, 1, 1},        BuiltInArity{BuiltIn::Lang, 1, 1},
    BuiltInArity{BuiltIn::LangMatches, 2, 2}, BuiltInArity{BuiltIn::LangDir, 1, 1},
    BuiltInArity{BuiltIn::Datatype, 1, 1},   BuiltInArity{BuiltIn::Iri, 1, 1},
    BuiltInArity{BuiltIn::Bnode, 0, 1},      BuiltInArity{BuiltIn::Rand, 0, 0},
    BuiltInArity{BuiltIn::Abs, 1, 1},        BuiltInArity{BuiltIn::Ceil, 1, 1},
    BuiltInArity{BuiltIn::Floor, 1, 1},      BuiltInArity{BuiltIn::Round, 1, 1},
    BuiltInArity{BuiltIn::Concat, 0, ANY_ARGUMENTS},   BuiltInArity{BuiltIn::SubStr, 2, 3},
    BuiltInArity{BuiltIn::StrLen, 1, 1},     BuiltInArity{BuiltIn::Replace, 3, 4},
    BuiltInArity{BuiltIn::UCase, 1, 1},      BuiltInArity{BuiltIn::LCase, 1, 1},
    BuiltInArity{BuiltIn::EncodeForUri, 1, 1}, BuiltInArity{BuiltIn::Contains, 2, 2},
    BuiltInArity{BuiltIn::StrStarts, 2, 2},  BuiltInArity{BuiltIn::StrEnds, 2, 2},
    BuiltInArity{BuiltIn::StrBefore, 2, 2},  BuiltInArity{BuiltIn::StrAfter, 2, 2},
    BuiltInArity{BuiltIn::Year, 1, 1},       BuiltInArity{BuiltIn::Month, 1, 1},
    BuiltInArity{BuiltIn::Day, 1, 1},        BuiltInArity{BuiltIn::Hours, 1, 1},
    BuiltInArity{BuiltIn::Minutes, 1, 1},    BuiltInArity{BuiltIn::Seconds, 1, 1},
    BuiltInArity{BuiltIn::Timezone, 1, 1},   BuiltInArity{BuiltIn::Tz, 1, 1},
    BuiltInArity{BuiltIn::Now, 0, 0},        BuiltInArity{BuiltIn::Uuid, 0, 0},
    BuiltInArity{BuiltIn::StrUuid, 0, 0},    BuiltInArity{BuiltIn::Md5, 1, 1},
    BuiltInArity{BuiltIn::Sha1, 1, 1},       BuiltInArity{BuiltIn::Sha256, 1, 1},
    BuiltInArity{BuiltIn::Sha384, 1, 1},     BuiltInArity{BuiltIn::Sha512, 1, 1},
    BuiltInArity{BuiltIn::StrLang, 2, 2},    BuiltInArity{BuiltIn::StrLangDir, 3, 3},
    BuiltInArity{BuiltIn::StrDt, 2, 2},      BuiltInArity{BuiltIn::SameTerm, 2, 2},
    BuiltInArity{BuiltIn::IsIri, 1, 1},      BuiltInArity{BuiltIn::IsBlank, 1, 1},
    BuiltInArity{BuiltIn::IsLiteral, 1, 1},  BuiltInArity{BuiltIn::IsNumeric, 1, 1},
    BuiltInArity{BuiltIn::HasLang, 1, 1},    BuiltInArity{BuiltIn::HasLangDir, 1, 1},
    BuiltInArity{BuiltIn::Regex, 2, 3},      BuiltInArity{BuiltIn::IsTriple, 1, 1},
    BuiltInArity{BuiltIn::Triple, 3, 3},     BuiltInArity{BuiltIn::Subject, 1, 1},
    BuiltInArity{BuiltIn::Predicate, 1, 1},  BuiltInArity{BuiltIn::Object, 1, 1},
};

// Folds only A to Z, independent of locale, which is enough because the names compared are plain
// ASCII. Other bytes, such as those of a UTF-8 sequence, must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  // Besides rejecting most rows cheaply, this keeps b[i] in range below, since the loop is bounded
  // by the size of a alone.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // For example 'S' becomes 'S' - 'A' + 'a' = 's', while '_' and digits pass through unchanged,
    // so "Encode_For_Uri" equals "ENCODE_FOR_URI".
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The views returned refer to string literals, so callers may keep them for the life of the
// program. The switch has no default label, which lets a compiler warn when an enumerator is added
// without a name.
std::string_view builtin_name(BuiltIn f) {
  switch (f) {
    case BuiltIn::Str: return "STR";
    case BuiltIn::Lang: return "LANG";
    case BuiltIn::LangMatches: return "LANGMATCHES";
    case BuiltIn::LangDir: return "LANGDIR";
    case BuiltIn::Datatype: return "DATATYPE";
    case BuiltIn::Iri: return "IRI";
    case BuiltIn::Bnode: return "BNODE";
    case BuiltIn::Rand: return "RAND";
    case BuiltIn::Abs: return "ABS";
    case BuiltIn::Ceil: return "CEIL";
    case BuiltIn::Floor: return "FLOOR";
    case BuiltIn::Round: return "ROUND";
    case BuiltIn::Concat: return "CONCAT";
    case BuiltIn::SubStr: return "SUBSTR";
    case BuiltIn::StrLen: return "STRLEN";
    case BuiltIn::Replace: return "REPLACE";
    case BuiltIn::UCase: return "UCASE";
    case BuiltIn::LCase: return "LCASE";
    case BuiltIn::EncodeForUri: return "ENCODE_FOR_URI";
    case BuiltIn::Contains: return "CONTAINS";
    case BuiltIn::StrStarts: return "STRSTARTS";
    case BuiltIn::StrEnds: return "STRENDS";
    case BuiltIn::StrBefore: return "STRBEFORE";
    case BuiltIn::StrAfter: return "STRAFTER";
    case BuiltIn::Year: return "YEAR";
    case BuiltIn::Month: return "MONTH";
    case BuiltIn::Day: return "DAY";
    case BuiltIn::Hours: return "HOURS";
    case BuiltIn::Minutes: return "MINUTES";
    case BuiltIn::Seconds: return "SECONDS";
    case BuiltIn::Timezone: return "TIMEZONE";
    case BuiltIn::Tz: return "TZ";
    case BuiltIn::Now: return "NOW";
    case BuiltIn::Uuid: return "UUID";
    case BuiltIn::StrUuid: return "STRUUID";
    case BuiltIn::Md5: return "MD5";
    case BuiltIn::Sha1: return "SHA1";
    case BuiltIn::Sha256: return "SHA256";
    case BuiltIn::Sha384: return "SHA384";
    case BuiltIn::Sha512: return "SHA512";
    case BuiltIn::StrLang: return "STRLANG";
    case BuiltIn::StrLangDir: return "STRLANGDIR";
    case BuiltIn::StrDt: return "STRDT";
    // From here the case is mixed for the term tests. It shows in printed output but makes no
    // difference to lookup, which ignores case.
    case BuiltIn::SameTerm: return "sameTerm";
    case BuiltIn::IsIri: return "isIRI";
    case BuiltIn::IsBlank: return "isBLANK";
    case BuiltIn::IsLiteral: return "isLITERAL";
    case BuiltIn::IsNumeric: return "isNUMERIC";
    case BuiltIn::HasLang: return "hasLANG";
    case BuiltIn::HasLangDir: return "hasLANGDIR";
    case BuiltIn::Regex: return "REGEX";
    case BuiltIn::IsTriple: return "isTRIPLE";
    case BuiltIn::Triple: return "TRIPLE";
    case BuiltIn::Subject: return "SUBJECT";
    case BuiltIn::Predicate: return "PREDICATE";
    case BuiltIn::Object: return "OBJECT";
  }
  // Reached only when f holds a value outside the enumerators listed above.
  return "";
}

// A linear scan over the table. The pointer returned refers to a row with static storage, so the
// caller must not free it and may keep it; null means that the word is no built-in, and must be
// tested before the arity is read.
const BuiltInArity* find_builtin(std::string_view keyword) {
  // The older names have no row of their own, so they are replaced before the scan: "uri" becomes
  // "IRI" and yields the row of BuiltIn::Iri. Printing that call later gives IRI, not the word the
  // query used.
  if (same_ignoring_case(keyword, "URI")) keyword = "IRI";
  if (same_ignoring_case(keyword, "isURI")) keyword = "isIRI";
  for (const BuiltInArity& spec : BUILTINS) {
    if (same_ignoring_case(builtin_name(spec.function), keyword)) return &spec;
  }
  return nullptr;
}

}  // namespace quarn::sparql
