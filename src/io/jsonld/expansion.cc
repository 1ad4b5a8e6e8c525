/*
 * Rewrites a parsed JSON-LD document into expanded form, where terms are replaced by IRIs and
 * contexts are gone. Expander::expand splits the work by shape: it handles scalars and arrays
 * itself and gives objects to expand_object, which settles the context, has expand_entries fill a
 * result object, and then checks the outcome. Entries go to expand_keyword, to the two map
 * helpers, or back to expand. Contexts are passed down as shared pointers and replaced, not
 * changed, so a nested context affects only its own subtree. A null from expand means that the
 * element is dropped; a failure ends the whole expansion.
 */
#include "io/jsonld/expansion.h"

#include <algorithm>

#include "rdf/iri.h"

namespace quarn::io::jsonld {

bool is_value_object(const JsonValue& v) { return v.is_object() && v.has("@value"); }
bool is_list_object(const JsonValue& v) { return v.is_object() && v.has("@list"); }
bool is_graph_object(const JsonValue& v) {
  if (!v.is_object() || !v.has("@graph")) return false;
  for (const auto& [k, _] : v.as_object()) {
    if (k != "@graph" && k != "@id" && k != "@index" && k != "@context") return false;
  }
  return true;
}

namespace {

using Result = std::expected<JsonValue, JsonLdError>;
using Property = std::optional<std::string>;

JsonLdError err(std::string code, std::string detail = {}) { return {std::move(code), std::move(detail)}; }

bool is_node_object(const JsonValue& v) {
  return v.is_object() && !v.has("@value") && !v.has("@list") && !v.has("@set");
}

bool is_absolute_iri(const std::string& s) { return !s.starts_with("_:") && rdf::validate_absolute_iri(s).has_value(); }

// Appends to the array under the key, creating it at need, and flattens one level: adding [1, 2]
// and then 3 gives [1, 2, 3]. An empty array still creates the key. A slot that holds anything but
// an array is overwritten, so use it just for array-valued entries.
void add_value(JsonObject& object, const std::string& key, JsonValue value) {
  JsonValue& slot = object[key];
  if (!slot.is_array()) slot = JsonValue::array();
  if (value.is_array()) {
    for (auto& item : value.as_array()) slot.as_array().push_back(std::move(item));
  } else {
    slot.as_array().push_back(std::move(value));
  }
}

const TermDefinition* term_of(const ContextPtr& ctx, const Property& prop) {
  return prop ? ctx->term(*prop) : nullptr;
}

JsonValue expand_value(const ContextPtr& ctx, const Property& prop, const JsonValue& value) {
  const TermDefinition* def = term_of(ctx, prop);
  // Only strings become references; a number under an "@id" or "@vocab" type mapping falls through
  // and becomes a plain @value without a type.
  if (def && def->type_mapping && value.is_string()) {
    if (*def->type_mapping == "@id") {
      auto iri = expand_iri(*ctx, value.as_string(), true, false);
      return JsonValue::object({{"@id", iri ? JsonValue::string(*iri) : JsonValue()}});
    }
    if (*def->type_mapping == "@vocab") {
      auto iri = expand_iri(*ctx, value.as_string(), true, true);
      return JsonValue::object({{"@id", iri ? JsonValue::string(*iri) : JsonValue()}});
    }
  }
  JsonObject result{{"@value", value}};
  if (def && def->type_mapping && *def->type_mapping != "@id" && *def->type_mapping != "@vocab" &&
      *def->type_mapping != "@none") {
    result["@type"] = JsonValue::string(*def->type_mapping);
  } else if (value.is_string()) {
    // The term's own setting wins even when it is null: with a default language "en" and a term
    // whose @language is null, the string gets no @language.
    std::optional<std::string> language = def && def->has_language ? def->language : ctx->language;
    std::optional<std::string> direction = def && def->has_direction ? def->direction : ctx->direction;
    if (language) result["@language"] = JsonValue::string(*language);
    if (direction) result["@direction"] = JsonValue::string(*direction);
  }
  return JsonValue::object(std::move(result));
}

class Expander {
 public:
  explicit Expander(const std::optional<std::string>& base_url) : base_url_(base_url) {}

  // from_map is true for values taken out of an index map, which keep their context instead of
  // going back to the previous one.
  Result expand(ContextPtr ctx, const Property& prop, const JsonValue& element, bool from_map);

 private:
  Result expand_object(ContextPtr ctx, const Property& prop, const JsonObject& element, bool from_map);
  std::expected<void, JsonLdError> expand_entries(const ContextPtr& ctx, const ContextPtr& type_scoped,
                                                  const Property& prop, const JsonObject& element,
                                                  JsonObject& result, const std::optional<std::string>& input_type);
  // skip set to true tells the caller to store nothing: the keyword was either dropped or already
  // merged into result.
  Result expand_keyword(const ContextPtr& ctx, const ContextPtr& type_scoped, const Property& prop,
                        const std::string& keyword, const JsonValue& value, JsonObject& result,
                        const std::optional<std::string>& input_type, bool& skip);
  Result expand_language_map(const ContextPtr& ctx, const TermDefinition& def, const JsonObject& map);
  Result expand_index_map(const ContextPtr& ctx, const std::string& key, const TermDefinition& def,
                          const JsonObject& map);

  const std::optional<std::string>& base_url_;
};

Result Expander::expand(ContextPtr ctx, const Property& prop, const JsonValue& element, bool from_map) {
  if (element.is_null()) return JsonValue();
  const TermDefinition* def = term_of(ctx, prop);
  if (element.is_scalar()) {
    // A scalar at the top level or directly in a graph belongs to no property and is dropped.
    if (!prop || *prop == "@graph") return JsonValue();
    if (def && def->context) {
      auto c = process_context(ctx, *def->context, def->base_url);
      if (!c) return std::unexpected(c.error());
      ctx = *c;
    }
    return expand_value(ctx, prop, element);
  }
  if (element.is_array()) {
    JsonArray result;
    bool list_container = def && def->has_container("@list");
    for (const auto& item : element.as_array()) {
      auto e = expand(ctx, prop, item, from_map);
      if (!e) return e;
      // In a list container an inner array becomes a list of its own: [[1, 2], 3] gives a @list
      // object and 3. Elsewhere inner arrays are flattened, and null items vanish in both cases.
      if (list_container && e->is_array()) {
        JsonValue list = std::move(*e);
        *e = single_entry("@list", std::move(list));
      }
      if (e->is_array()) {
        for (auto& x : e->as_array()) result.push_back(std::move(x));
      } else if (!e->is_null()) {
        result.push_back(std::move(*e));
      }
    }
    return JsonValue::array(std::move(result));
  }
  return expand_object(std::move(ctx), prop, element.as_object(), from_map);
}

Result Expander::expand_object(ContextPtr ctx, const Property& prop, const JsonObject& element, bool from_map) {
  const TermDefinition* prop_def = term_of(ctx, prop);
  // Saved before the context can change below, because the definition belongs to the context being
  // left; the previous one may not have the term.
  std::optional<JsonValue> property_scoped;
  std::optional<std::string> property_scoped_base;
  if (prop_def && prop_def->context) {
    property_scoped = *prop_def->context;
    property_scoped_base = prop_def->base_url;
  }
  // A context with a previous one, as a type-scoped context has, ends where a new node object
  // begins. Value objects, bare {"@id": ...} references and values from a map do not count as a
  // beginning here and keep the context.
  if (ctx->previous && !from_map) {
    bool has_value = false, only_id = element.size() == 1;
    for (const auto& [k, _] : element) {
      auto e = expand_iri(*ctx, k, false, true);
      if (e == "@value") has_value = true;
      if (e != "@id") only_id = false;
    }
    if (!has_value && !only_id) ctx = ctx->previous;
  }
  // Applied after going back to the previous context and before the object's own @context, which
  // is then processed on top of it. A property-scoped context may override protected terms.
  if (property_scoped) {
    auto c = process_context(ctx, *property_scoped, property_scoped_base, {.override_protected = true});
    if (!c) return std::unexpected(c.error());
    ctx = *c;
  }
  if (auto it = element.find("@context"); it != element.end()) {
    auto c = process_context(ctx, it->second, base_url_);
    if (!c) return std::unexpected(c.error());
    ctx = *c;
  }
  // The context before any type-scoped one is applied. Types are looked up and expanded in it, so
  // one type's context cannot change what another type means.
  ContextPtr type_scoped = ctx;
  std::optional<std::string> input_type;
  bool seen_type = false;
  for (const auto& [k, v] : element) {
    if (expand_iri(*ctx, k, false, true) != "@type") continue;
    auto terms = items_of(v);
    std::vector<std::string> names;
    for (const auto& t : terms)
      if (t.is_string()) names.push_back(t.as_string());
    // Sorted so that the order in which the types are written does not affect the resulting
    // context.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const TermDefinition* d = type_scoped->term(name);
      if (d && d->context) {
        auto c = process_context(ctx, *d->context, d->base_url, {.propagate = false});
        if (!c) return std::unexpected(c.error());
        ctx = *c;
      }
    }
    // Taken from the last item of the first @type entry; its one use is to let expand_keyword
    // recognise "@json" values.
    if (!seen_type && !terms.empty() && terms.back().is_string()) {
      input_type = expand_iri(*ctx, terms.back().as_string(), true, true);
    }
    seen_type = true;
  }
  JsonObject result;
  if (auto r = expand_entries(ctx, type_scoped, prop, element, result, input_type); !r)
    return std::unexpected(r.error());

  JsonValue out;
  if (auto vit = result.find("@value"); vit != result.end()) {
    bool has_type = result.count("@type") > 0;
    for (const auto& [k, _] : result) {
      if (k != "@direction" && k != "@index" && k != "@language" && k != "@type" && k != "@value")
        return std::unexpected(err("invalid value object", k));
    }
    if (has_type && (result.count("@language") || result.count("@direction")))
      return std::unexpected(err("invalid value object"));
    const JsonValue* type = has_type ? &result["@type"] : nullptr;
    bool json_type = type && type->is_string() && type->as_string() == "@json";
    // A @json value may be any JSON, null and arrays included, so these checks are skipped for it.
    // Otherwise a null or an empty array as @value drops the whole object.
    if (!json_type) {
      const JsonValue& value = vit->second;
      if (value.is_null() || (value.is_array() && value.as_array().empty())) return JsonValue();
      if (!value.is_string() && result.count("@language"))
        return std::unexpected(err("invalid language-tagged value"));
      if (type && !(type->is_string() && is_absolute_iri(type->as_string())))
        return std::unexpected(err("invalid typed value"));
    }
    out = JsonValue::object(std::move(result));
  } else {
    if (auto t = result.find("@type"); t != result.end() && !t->second.is_array())
      t->second = JsonValue::array({t->second});
    if (result.count("@set") || result.count("@list")) {
      std::size_t others = result.size() - 1;
      if (others > 1 || (others == 1 && !result.count("@index")))
        return std::unexpected(err("invalid set or list object"));
      if (result.count("@set")) {
        out = std::move(result["@set"]);
      } else {
        out = JsonValue::object(std::move(result));
      }
    } else {
      out = JsonValue::object(std::move(result));
    }
  }
  if (out.is_object()) {
    const JsonObject& o = out.as_object();
    if (o.size() == 1 && o.count("@language")) return JsonValue();
    // At the top level or directly in a graph, an object that states nothing is dropped: {"@id":
    // "urn:a"} vanishes here but stays as a reference under a property.
    if (!prop || *prop == "@graph") {
      if (o.empty() || o.count("@value") || o.count("@list")) return JsonValue();
      if (o.size() == 1 && o.count("@id")) return JsonValue();
    }
  }
  return out;
}

Result Expander::expand_keyword(const ContextPtr& ctx, const ContextPtr& type_scoped, const Property& prop,
                                const std::string& keyword, const JsonValue& value, JsonObject& result,
                                const std::optional<std::string>& input_type, bool& skip) {
  skip = false;
  if (keyword == "@id") {
    if (!value.is_string()) return std::unexpected(err("invalid @id value"));
    auto iri = expand_iri(*ctx, value.as_string(), true, false);
    return iri ? JsonValue::string(*iri) : JsonValue();
  }
  if (keyword == "@type") {
    bool ok = value.is_string();
    if (value.is_array()) {
      ok = true;
      for (const auto& t : value.as_array()) ok = ok && t.is_string();
    }
    if (!ok) return std::unexpected(err("invalid type value"));
    auto one = [&](const JsonValue& t) {
      auto iri = expand_iri(*type_scoped, t.as_string(), true, true);
      return iri ? JsonValue::string(*iri) : JsonValue();
    };
    JsonValue expanded;
    if (value.is_string()) {
      expanded = one(value);
    } else {
      expanded = JsonValue::array();
      for (const auto& t : value.as_array()) expanded.as_array().push_back(one(t));
    }
    // An alias and "@type" itself can both occur in one object, so the lists are joined: "A" and
    // then ["B", "C"] become the IRIs of A, B and C.
    if (auto it = result.find("@type"); it != result.end()) {
      JsonArray merged = take_items(std::move(it->second));
      for (auto& t : take_items(std::move(expanded))) merged.push_back(std::move(t));
      expanded = JsonValue::array(std::move(merged));
    }
    return expanded;
  }
  if (keyword == "@graph") {
    auto e = expand(ctx, std::string("@graph"), value, false);
    if (!e) return e;
    return into_array(std::move(*e));
  }
  if (keyword == "@included") {
    auto e = expand(ctx, std::nullopt, value, false);
    if (!e) return e;
    JsonArray items = take_items(std::move(*e));
    for (const auto& item : items) {
      if (!is_node_object(item)) return std::unexpected(err("invalid @included value"));
    }
    // Taken out of result and joined, because the caller overwrites the entry with what is
    // returned.
    if (auto it = result.find("@included"); it != result.end()) {
      JsonArray merged = take_items(std::move(it->second));
      for (auto& i : items) merged.push_back(std::move(i));
      items = std::move(merged);
    }
    return JsonValue::array(std::move(items));
  }
  if (keyword == "@value") {
    if (input_type == "@json") return value;
    if (!value.is_scalar()) return std::unexpected(err("invalid value object value"));
    if (value.is_null()) {
      result["@value"] = JsonValue();
      skip = true;
    }
    return value;
  }
  if (keyword == "@language") {
    if (!value.is_string()) return std::unexpected(err("invalid language-tagged string"));
    return value;
  }
  if (keyword == "@direction") {
    if (!value.is_string() || (value.as_string() != "ltr" && value.as_string() != "rtl"))
      return std::unexpected(err("invalid base direction"));
    return value;
  }
  if (keyword == "@index") {
    if (!value.is_string()) return std::unexpected(err("invalid @index value"));
    return value;
  }
  if (keyword == "@list") {
    // A list needs a property to belong to; at the top level or directly in a graph it is dropped.
    if (!prop || *prop == "@graph") {
      skip = true;
      return JsonValue();
    }
    auto e = expand(ctx, prop, value, false);
    if (!e) return e;
    return into_array(std::move(*e));
  }
  if (keyword == "@set") return expand(ctx, prop, value, false);
  if (keyword == "@reverse") {
    if (!value.is_object()) return std::unexpected(err("invalid @reverse value"));
    // With "@reverse" as the property, expand_entries rejects keywords among the map's keys.
    auto e = expand(ctx, std::string("@reverse"), value, false);
    if (!e) return e;
    skip = true;
    if (!e->is_object()) return JsonValue();
    for (auto& [property, items] : e->as_object()) {
      // A term in the map that is itself a reverse property gives a nested @reverse; reversed
      // twice, its values are ordinary forward properties of this object.
      if (property == "@reverse") {
        for (auto& [p, item] : items.as_object()) add_value(result, p, item);
        continue;
      }
      // Merged in place, with skip set, so that the entry is not also stored by the caller;
      // reverse terms met later add to the same map.
      JsonValue& reverse_map = result["@reverse"];
      if (!reverse_map.is_object()) reverse_map = JsonValue::object();
      for (const auto& item : items_of(items)) {
        if (is_value_object(item) || is_list_object(item))
          return std::unexpected(err("invalid reverse property value"));
        add_value(reverse_map.as_object(), property, item);
      }
    }
    return JsonValue();
  }
  skip = true;  // other keywords carry nothing into the expanded form
  return JsonValue();
}

// Makes one value object per string: {"en": "cat", "fr": ["chat", null]} gives "cat" tagged "en"
// and "chat" tagged "fr". Nulls are skipped and any other non-string fails.
Result Expander::expand_language_map(const ContextPtr& ctx, const TermDefinition& def, const JsonObject& map) {
  JsonArray out;
  std::optional<std::string> direction = def.has_direction ? def.direction : ctx->direction;
  for (const auto& [language, language_value] : map) {
    for (const auto& item : items_of(language_value)) {
      if (item.is_null()) continue;
      if (!item.is_string()) return std::unexpected(err("invalid language map value"));
      JsonObject v{{"@value", item}, {"@language", JsonValue::string(language)}};
      if (language == "@none" || expand_iri(*ctx, language, false, true) == "@none") v.erase("@language");
      if (direction) v["@direction"] = JsonValue::string(*direction);
      out.push_back(JsonValue::object(std::move(v)));
    }
  }
  return JsonValue::array(std::move(out));
}

// Expands the value under each index and then writes the index into the resulting items: as a
// property, @index, @id or a type, by the kind of container.
Result Expander::expand_index_map(const ContextPtr& ctx, const std::string& key, const TermDefinition& def,
                                  const JsonObject& map) {
  JsonArray out;
  std::string index_key = def.index.value_or("@index");
  bool id_or_type = def.has_container("@id") || def.has_container("@type");
  for (const auto& [index, index_value] : map) {
    ContextPtr map_ctx = ctx;
    // The index of a type map is a type name, so its scoped context is looked up in the context
    // before any type-scoped one and applied to that. In all other cases the else branch returns
    // to ctx.
    if (id_or_type && ctx->previous) map_ctx = ctx->previous;
    const TermDefinition* idef = map_ctx->term(index);
    if (def.has_container("@type") && idef && idef->context) {
      auto c = process_context(map_ctx, *idef->context, idef->base_url);
      if (!c) return std::unexpected(c.error());
      map_ctx = *c;
    } else {
      map_ctx = ctx;
    }
    auto expanded_index = expand_iri(*ctx, index, false, true);
    // The true argument keeps the context just chosen; without it expand_object could go back to
    // the previous one.
    auto e = expand(map_ctx, key, into_array(index_value), true);
    if (!e) return e;
    for (auto& item : take_items(std::move(*e))) {
      if (def.has_container("@graph") && !is_graph_object(item)) {
        JsonValue graph = into_array(std::move(item));
        item = single_entry("@graph", std::move(graph));
      }
      if (def.has_container("@index") && index_key != "@index" && expanded_index != "@none") {
        // For a property-valued index, the index is expanded like any value of that property, so
        // its type mapping applies, and it is put ahead of values that the item has already.
        JsonValue re_expanded = expand_value(ctx, index_key, JsonValue::string(index));
        auto eik = expand_iri(*ctx, index_key, false, true);
        if (!eik) continue;
        JsonArray values{re_expanded};
        if (const JsonValue* existing = item.find(*eik))
          for (const auto& x : items_of(*existing)) values.push_back(x);
        if (!item.is_object() || is_value_object(item)) return std::unexpected(err("invalid value object"));
        item.as_object()[*eik] = JsonValue::array(std::move(values));
      } else if (def.has_container("@index") && !item.has("@index") && expanded_index != "@none") {
        if (item.is_object()) item.as_object()["@index"] = JsonValue::string(index);
      } else if (def.has_container("@id") && !item.has("@id") && expanded_index != "@none") {
        // Reached only when the item has no @id, as an @id of its own wins. The index is resolved
        // against the base, like any @id value.
        auto id = expand_iri(*ctx, index, true, false);
        if (item.is_object()) item.as_object()["@id"] = id ? JsonValue::string(*id) : JsonValue();
      } else if (def.has_container("@type") && expanded_index != "@none") {
        // The type from the index comes first, followed by the types of the item: {"A": {"@type":
        // "B"}} gives A, then B.
        JsonArray types{expanded_index ? JsonValue::string(*expanded_index) : JsonValue()};
        if (const JsonValue* existing = item.find("@type"))
          for (const auto& x : items_of(*existing)) types.push_back(x);
        if (item.is_object()) item.as_object()["@type"] = JsonValue::array(std::move(types));
      }
      out.push_back(std::move(item));
    }
  }
  return JsonValue::array(std::move(out));
}

std::expected<void, JsonLdError> Expander::expand_entries(const ContextPtr& ctx, const ContextPtr& type_scoped,
                                                          const Property& prop, const JsonObject& element,
                                                          JsonObject& result,
                                                          const std::optional<std::string>& input_type) {
  std::vector<std::string> nests;
  for (const auto& [key, value] : element) {
    if (key == "@context") continue;
    auto expanded_property = expand_iri(*ctx, key, false, true);
    // A key that expands to neither a keyword nor a string with a colon is dropped with its value,
    // without an error.
    if (!expanded_property ||
        (expanded_property->find(':') == std::string::npos && !is_keyword(*expanded_property)))
      continue;
    const std::string& ep = *expanded_property;
    if (is_keyword(ep)) {
      if (prop == "@reverse") return std::unexpected(err("invalid reverse property map"));
      // An alias and its keyword in one object collide, such as "id" and "@id"; @type and
      // @included are joined in expand_keyword instead.
      if (result.count(ep) && ep != "@included" && ep != "@type")
        return std::unexpected(err("colliding keywords", ep));
      if (ep == "@nest") {
        nests.push_back(key);
        continue;
      }
      bool skip = false;
      auto ev = expand_keyword(ctx, type_scoped, prop, ep, value, result, input_type, skip);
      if (!ev) return std::unexpected(ev.error());
      if (skip) continue;
      // Null drops the entry, except for @value, where it can be a JSON literal, and @id, where it
      // is kept as null.
      if (ev->is_null() && ep != "@value" && ep != "@id") continue;
      result[ep] = std::move(*ev);
      continue;
    }
    // Looked up by the key as written, not by its IRI, since two terms may share an IRI and differ
    // in container or type.
    const TermDefinition* def = ctx->term(key);
    JsonValue expanded;
    // The value goes in untouched, before any map or array handling, so that its inner keys are
    // not read as terms.
    if (def && def->type_mapping == "@json") {
      expanded = JsonValue::object({{"@value", value}, {"@type", JsonValue::string("@json")}});
    } else if (def && def->has_container("@language") && value.is_object()) {
      auto e = expand_language_map(ctx, *def, value.as_object());
      if (!e) return std::unexpected(e.error());
      expanded = std::move(*e);
    } else if (def && (def->has_container("@index") || def->has_container("@type") || def->has_container("@id")) &&
               value.is_object()) {
      auto e = expand_index_map(ctx, key, *def, value.as_object());
      if (!e) return std::unexpected(e.error());
      expanded = std::move(*e);
    } else {
      auto e = expand(ctx, key, value, false);
      if (!e) return std::unexpected(e.error());
      expanded = std::move(*e);
    }
    if (expanded.is_null()) continue;
    if (def && def->has_container("@list") && !is_list_object(expanded))
    {
      JsonValue list = into_array(std::move(expanded));
      expanded = single_entry("@list", std::move(list));
    }
    if (def && def->has_container("@graph") && !def->has_container("@id") && !def->has_container("@index")) {
      JsonArray graphs;
      for (auto& ev : take_items(std::move(expanded))) graphs.push_back(single_entry("@graph", into_array(std::move(ev))));
      expanded = JsonValue::array(std::move(graphs));
    }
    // A reverse term files its values under @reverse by its IRI; value and list objects fail,
    // since neither can be the subject of a property.
    if (def && def->reverse) {
      JsonValue& reverse_map = result["@reverse"];
      if (!reverse_map.is_object()) reverse_map = JsonValue::object();
      for (auto& item : take_items(std::move(expanded))) {
        if (is_value_object(item) || is_list_object(item))
          return std::unexpected(err("invalid reverse property value"));
        add_value(reverse_map.as_object(), ep, std::move(item));
      }
    } else {
      add_value(result, ep, std::move(expanded));
    }
  }
  // Entries of a @nest object are expanded into the same result as if written in the object
  // itself, so keyword collisions across the two are found as well.
  for (const auto& nesting_key : nests) {
    for (const auto& nested : items_of(element.find(nesting_key)->second)) {
      if (!nested.is_object()) return std::unexpected(err("invalid @nest value"));
      for (const auto& [k, _] : nested.as_object()) {
        if (expand_iri(*ctx, k, false, true) == "@value") return std::unexpected(err("invalid @nest value"));
      }
      ContextPtr nested_ctx = ctx;
      const TermDefinition* d = ctx->term(nesting_key);
      if (d && d->context) {
        auto c = process_context(ctx, *d->context, d->base_url, {.override_protected = true});
        if (!c) return std::unexpected(c.error());
        nested_ctx = *c;
      }
      if (auto r = expand_entries(nested_ctx, type_scoped, nesting_key, nested.as_object(), result, input_type); !r)
        return r;
    }
  }
  return {};
}

}  // namespace

std::expected<JsonValue, JsonLdError> expand_document(const JsonValue& document,
                                                      const std::optional<std::string>& base) {
  Expander expander(base);
  auto e = expander.expand(initial_context(base), std::nullopt, document, false);
  if (!e) return e;
  JsonValue result = std::move(*e);
  if (result.is_object() && result.as_object().size() == 1 && result.has("@graph")) {
    // Moved out first, because the graph lives inside the object that the next line overwrites.
    JsonValue g = std::move(result.as_object().begin()->second);
    result = std::move(g);
  }
  // The caller gets an array in every successful case: empty when nothing is left, and of one item
  // for a single object.
  if (result.is_null()) return JsonValue::array();
  if (!result.is_array()) return JsonValue::array({std::move(result)});
  return result;
}

// Expands one element as the value of the given property in a ready context. Unlike
// expand_document it does not unwrap a lone @graph. A missing property brings in the top-level
// rules, which drop scalars and bare references.
std::expected<JsonValue, JsonLdError> expand_element(const ContextPtr& context,
                                                     const std::optional<std::string>& active_property,
                                                     const JsonValue& element, const std::optional<std::string>& base) {
  Expander expander(base);
  auto e = expander.expand(context, active_property, element, false);
  if (!e) return e;
  if (e->is_null()) return JsonValue::array();
  return into_array(std::move(*e));
}

}  // namespace quarn::io::jsonld
