/*
 * Turns the SPARQL text attached to a node of the shapes graph into a parsed query, ready to be
 * run once per focus node or value. compile_sparql picks the text, substitutes the path, collects
 * prefix lines through prefix_declarations and gives both to the parser. compile_sparql_components
 * first decides which components apply to a shape, then sends the chosen validator through
 * compile_sparql. The first error ends the work and goes back to the caller.
 */
#include "shacl/adapted/sparql_compile.h"

#include <algorithm>

#include "rdf/name_chars.h"
#include "shacl/adapted/shapes.h"
#include "shacl/adapted/sparql_exec.h"
#include "util/debug_string.h"
#include "util/utf8.h"

namespace quarn::shacl::adapted {
namespace {

// PN_PREFIX, or the empty prefix.
bool is_prefix_label(std::string_view text) {
  // The character classes are defined on code points, so the bytes are decoded first and malformed
  // UTF-8 is refused. A dot may stand inside a label but not at either end: "a.b" passes, "a."
  // fails on its last character.
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = util::decode_utf8(text, pos);
    if (!c) return false;
    chars.push_back(*c);
  }
  if (chars.empty()) return true;
  if (!rdf::is_pn_chars_base(chars.front())) return false;
  // Must come before the range below: with a single character, begin() + 1 would lie past end() -
  // 1.
  if (chars.size() == 1) return true;
  return rdf::is_pn_chars(chars.back()) &&
         std::all_of(chars.begin() + 1, chars.end() - 1,
                     [](char32_t c) { return c == '.' || rdf::is_pn_chars(c); });
}

// Text that can stand between "<" and ">" of an IRIREF.
bool is_iriref_text(std::string_view text) {
  // Works on bytes. The unsigned cast matters where char is signed: the bytes of a multi-byte
  // character are 0x80 or above and would otherwise be negative, and so be refused as control
  // characters.
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || std::string_view("<>\"{}|^`\\").find(c) != std::string_view::npos;
  });
}

// The part of an IRI after its last "/" or "#", or the whole text.
std::string_view local_name(std::string_view iri) {
  std::size_t cut = iri.find_last_of("/#");
  return cut == std::string_view::npos ? iri : iri.substr(cut + 1);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not expanded again. `from` must not be empty, or the loop would never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

EngineResultOf<std::string> prefix_declarations(LocalTermId node, const ModelGraph& g,
                                                const TermTable& terms, const EngineVocab& v) {
  std::vector<LocalTermId> stack;
  g.objects(node, v.prefixes, stack);
  if (stack.empty()) {
    // Rotated (sh:declare, object, subject) entries: ascending (object, subject).
    for (const TripleIds& t : g.with_predicate(v.declare)) stack.push_back(t.o);
  }
  std::reverse(stack.begin(), stack.end());  // the first entry on top
  std::vector<LocalTermId> visited, imports, declarations;
  std::string text;
  // Depth-first walk. With roots A and B, where A imports C and D, the holders are visited as A,
  // D, C, B.
  while (!stack.empty()) {
    LocalTermId holder = stack.back();
    stack.pop_back();
    // A holder can be on the stack several times: the fallback above pushes it once per
    // declaration, and two holders may import the same one. The check also ends cycles of
    // owl:imports.
    if (std::find(visited.begin(), visited.end(), holder) != visited.end()) continue;
    visited.push_back(holder);
    imports.clear();
    g.objects(holder, v.imports, imports);
    stack.insert(stack.end(), imports.begin(), imports.end());  // the highest popped first
    declarations.clear();
    g.objects(holder, v.declare, declarations);
    for (LocalTermId declaration : declarations) {
      auto prefix = g.first_object(declaration, v.prefix);
      auto ns = g.first_object(declaration, v.namespace_);
      // An incomplete declaration is skipped silently; only text that is present but malformed is
      // an error.
      if (!prefix || !ns) continue;
      auto prefix_text = terms.text(*prefix);
      auto ns_text = terms.text(*ns);
      if (!prefix_text || !ns_text) continue;
      if (!is_prefix_label(*prefix_text)) {
        return std::unexpected(EngineError::invalid(
            "sh:prefix " + util::debug_string(*prefix_text) + " is not a SPARQL prefix name"));
      }
      if (!is_iriref_text(*ns_text)) {
        return std::unexpected(EngineError::invalid(
            "sh:namespace " + util::debug_string(*ns_text) + " is not an IRI"));
      }
      text.append("PREFIX ").append(*prefix_text).append(": <").append(*ns_text).append(">\n");
    }
  }
  return text;
}

EngineResultOf<CompiledSparql> compile_sparql(const EngineCompileContext& context,
                                              LocalTermId node, const EnginePath* path) {
  const ModelGraph& g = context.graph;
  const EngineVocab& v = context.vocab;
  CompiledSparql compiled;
  compiled.node = node;
  // sh:select wins when the node has both; sh:ask is looked at only in its absence.
  std::optional<LocalTermId> text_term = g.first_object(node, v.select);
  if (!text_term) {
    text_term = g.first_object(node, v.ask);
    compiled.form = SparqlForm::Ask;
  }
  if (!text_term) {
    return std::unexpected(EngineError::invalid("sh:sparql needs either sh:select or sh:ask"));
  }
  auto text = context.terms.text(*text_term);
  if (!text) return std::unexpected(EngineError::invalid("SPARQL query is not a string"));
  std::string query(*text);
  // The path is put in as text because SPARQL variables cannot be bound to property paths. Only
  // the query's own text is searched, since the prefix lines are gathered afterwards.
  if (path && query.find("$PATH") != std::string::npos) {
    replace_all(query, "$PATH", display_path(*path, context.terms));
  }
  auto prefixes = prefix_declarations(node, g, context.terms, v);
  if (!prefixes) return std::unexpected(prefixes.error());
  auto parsed = parse_prefixed_query(*prefixes, query);
  if (!parsed) return std::unexpected(parsed.error());
  compiled.query = std::move(*parsed);
  g.objects(node, v.message, compiled.messages);
  compiled.severity = g.first_object(node, v.severity);
  return compiled;
}

EngineResultOf<void> compile_sparql_components(EngineCompileContext& context, LocalTermId shape,
                                               const EnginePath* path,
                                               std::vector<EngineConstraint>& constraints) {
  const ModelGraph& g = context.graph;
  const EngineVocab& v = context.vocab;
  std::vector<LocalTermId> components;
  // Rotated (sh:parameter, declaration, component) entries.
  for (const TripleIds& t : g.with_predicate(v.parameter)) components.push_back(t.o);
  // A component with several parameters occurs once per parameter. Removing the repeats keeps it
  // from being added twice to the same shape.
  sort_unique(components);
  for (LocalTermId component : components) {
    ComponentValidator validator;
    validator.component = component;
    bool applies = true;
    for (const TripleIds& t : g.with_subject_predicate(component, v.parameter)) {
      auto parameter_path = g.first_object(t.o, v.path);
      if (!parameter_path) continue;
      bool optional = is_true_value(context.terms, g.first_object(t.o, v.optional));
      auto value = g.first_object(shape, *parameter_path);
      if (!value) {
        // A missing optional parameter just stays out of the bindings, while a missing required
        // one rules out the whole component.
        if (optional) continue;
        applies = false;
        break;
      }
      auto name = context.terms.text(*parameter_path);
      validator.parameters.emplace_back(std::string(local_name(name.value_or(""))), *value);
    }
    // The second test covers components whose parameters are all optional: with none of them set
    // on the shape, `applies` is still true, and the component would otherwise attach to every
    // shape.
    if (!applies || validator.parameters.empty()) continue;
    // The validator made for the shape's kind is preferred, and sh:validator is the fallback. A
    // component with neither is passed over without an error.
    auto node = g.first_object(component, path ? v.propertyValidator : v.nodeValidator);
    if (!node) node = g.first_object(component, v.validator);
    if (!node) continue;
    // Compiled anew for each shape, because the text substituted for $PATH depends on that shape's
    // path.
    auto compiled = compile_sparql(context, *node, path);
    if (!compiled) return std::unexpected(compiled.error());
    validator.validator = std::move(*compiled);
    constraints.push_back({.kind = ConstraintKind::SparqlComponent,
                           .component = std::make_shared<const ComponentValidator>(std::move(validator))});
  }
  return {};
}

}  // namespace quarn::shacl::adapted
