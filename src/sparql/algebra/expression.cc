#include "sparql/algebra/expression.h"

namespace quarn::sparql {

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
  return "";
}

}  // namespace quarn::sparql
