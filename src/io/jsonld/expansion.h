#pragma once
// JSON-LD expansion: a document and its contexts into expanded form.
#include <expected>
#include <optional>
#include <string>

#include "io/jsonld/context.h"
#include "io/jsonld/json_value.h"

namespace quarn::io::jsonld {

// The expanded document (always an array). `base` is the document's base IRI, if any.
std::expected<JsonValue, JsonLdError> expand_document(const JsonValue& document,
                                                      const std::optional<std::string>& base);

// One element expanded under an active context and property, as an array (the items of the
// top-level array, or of a top-level "@graph", read one at a time).
std::expected<JsonValue, JsonLdError> expand_element(const ContextPtr& context,
                                                     const std::optional<std::string>& active_property,
                                                     const JsonValue& element, const std::optional<std::string>& base);

// Value-object and list-object tests shared by the later algorithms.
bool is_value_object(const JsonValue& v);
bool is_list_object(const JsonValue& v);
bool is_graph_object(const JsonValue& v);

}  // namespace quarn::io::jsonld
