// Fuzz target: one call of a fn:, afn: or spif: function with arbitrary arguments. The first
// byte picks the function's row; the rest is split at NUL bytes into arguments, each one's
// first byte choosing its kind (IRI, blank node, simple, language-tagged or typed literal,
// triple term) and its remaining bytes its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "functions/functions_table.h"

namespace {

quarn::rdf::Term make_term(std::string_view arg) {
  using quarn::rdf::Term;
  char kind = arg.empty() ? 0 : arg[0];
  std::string text(arg.empty() ? arg : arg.substr(1));
  switch (static_cast<unsigned char>(kind) % 6) {
    case 0: return Term::literal(std::move(text));
    case 1: return Term::iri(std::move(text));
    case 2: return Term::blank_node(std::move(text));
    case 3: return Term::lang_literal(std::move(text), "en");
    case 4: return Term::typed_literal(std::move(text), "http://www.w3.org/2001/XMLSchema#double");
    default:
      return Term::triple(Term::iri("urn:s"), Term::iri("urn:p"), Term::literal(std::move(text)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto table = quarn::functions::functions_table();
  const auto& row = table[data[0] % table.size()];
  std::vector<quarn::rdf::Term> args;
  for (std::string_view rest = input.substr(1); !rest.empty();) {
    std::size_t end = rest.find('\0');
    args.push_back(make_term(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  row.function(args);
  return 0;
}
