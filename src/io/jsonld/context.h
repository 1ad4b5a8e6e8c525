#pragma once
// JSON-LD active contexts: context processing, term definitions and IRI expansion.
// No document loader exists: a context given by reference (a string, or @import) fails with
// "loading remote context failed" and nothing is ever fetched or opened.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/jsonld/json_value.h"

namespace quarn::io::jsonld {

// A JSON-LD processing error: the error code of the JSON-LD API and what it concerns.
struct JsonLdError {
  std::string code;
  std::string detail;
  std::string message() const { return detail.empty() ? code : code + ": " + detail; }
};

struct TermDefinition {
  std::optional<std::string> iri;  // none: the term is explicitly mapped to null
  bool prefix = false;
  bool is_protected = false;
  bool reverse = false;
  std::optional<std::string> type_mapping;
  std::vector<std::string> container;  // the container keywords, sorted
  std::optional<std::string> index;
  std::optional<JsonValue> context;  // a property- or type-scoped context
  std::optional<std::string> base_url;
  bool has_language = false;
  std::optional<std::string> language;  // with has_language: none means null
  bool has_direction = false;
  std::optional<std::string> direction;
  std::optional<std::string> nest;

  bool has_container(std::string_view keyword) const;
  friend bool operator==(const TermDefinition&, const TermDefinition&) = default;
};

struct Context {
  std::optional<std::string> base;
  std::optional<std::string> original_base;
  std::optional<std::string> vocab;
  std::optional<std::string> language;
  std::optional<std::string> direction;
  std::shared_ptr<const Context> previous;
  std::map<std::string, TermDefinition, std::less<>> terms;

  const TermDefinition* term(std::string_view name) const;
};
using ContextPtr = std::shared_ptr<const Context>;

// A fresh active context with the given base IRI.
ContextPtr initial_context(std::optional<std::string> base);

struct ContextOptions {
  bool override_protected = false;
  bool propagate = true;
  bool validate_scoped = true;
};

// Applies a local context to an active context.
std::expected<ContextPtr, JsonLdError> process_context(const ContextPtr& active, const JsonValue& local,
                                                       const std::optional<std::string>& base_url,
                                                       ContextOptions options = {});

// IRI expansion outside context processing; none stands for null.
std::optional<std::string> expand_iri(const Context& active, std::string_view value, bool document_relative,
                                      bool vocab);

bool is_keyword(std::string_view s);
// "@" followed by one or more ASCII letters.
bool has_keyword_form(std::string_view s);

}  // namespace quarn::io::jsonld
