/*
 * Flattens an expanded document into graphs of nodes keyed by identifier, so that whatever is said
 * of a node in several places of a graph is merged into one object. A recursive walk passes down
 * the current graph, the subject and property a value belongs to and, inside a list, the array
 * collecting its items. Nested nodes are stored under their own identifier and leave a reference
 * behind. Blank node identifiers are relabelled on the way by an issuer owned by the caller, whose
 * memory lasts from one map to the next.
 */
#include "io/jsonld/node_map.h"

#include <algorithm>

#include "io/jsonld/expansion.h"

namespace quarn::io::jsonld {

// With the prefix x the first identifier gets _:xb0 and keeps it on every later call. A null
// identifier uses up a number but is not remembered, so its label cannot be asked for again.
std::string BlankNodeIssuer::issue(const std::string* identifier) {
  if (identifier) {
    if (auto it = issued_.find(*identifier); it != issued_.end()) return it->second;
  }
  std::string fresh = "_:" + prefix_ + "b" + std::to_string(counter_++);
  if (identifier) issued_.emplace(*identifier, fresh);
  return fresh;
}

namespace {

bool is_blank(const std::string& s) { return s.starts_with("_:"); }

// Whole values are compared, so two values that differ only in language both stay. The scan is
// linear, which makes a property with very many values slow to fill.
void add_unique(JsonObject& node, const std::string& property, const JsonValue& value) {
  JsonValue& slot = node[property];
  if (!slot.is_array()) slot = JsonValue::array();
  auto& items = slot.as_array();
  if (std::find(items.begin(), items.end(), value) == items.end()) items.push_back(value);
}

class Generator {
 public:
  Generator(NodeMap& map, BlankNodeIssuer& issuer) : map_(map), issuer_(issuer) {}

  // `subject`: the id of the active subject, or none; `reverse_subject`: a node reference
  // when a reverse property is processed.
  std::expected<void, JsonLdError> run(const JsonValue& element, const std::string& graph,
                                       const std::string* subject, const JsonValue* reverse_subject,
                                       const std::string* property, JsonArray* list);

 private:
  NodeMap& map_;
  BlankNodeIssuer& issuer_;
};

// At most one of subject and reverse_subject is set, and property comes with either of them. A
// non-null list takes the results in place of the subject's property.
std::expected<void, JsonLdError> Generator::run(const JsonValue& element, const std::string& graph_name,
                                                const std::string* subject, const JsonValue* reverse_subject,
                                                const std::string* property, JsonArray* list) {
  if (element.is_array()) {
    for (const auto& item : element.as_array()) {
      if (auto r = run(item, graph_name, subject, reverse_subject, property, list); !r) return r;
    }
    return {};
  }
  if (!element.is_object()) return {};
  auto& graph = map_[graph_name];
  // The subject's node must already be in this graph. That holds because a node is inserted before
  // the walk goes into its properties, with the same graph name.
  auto subject_node = [&]() -> JsonObject& { return graph[*subject].as_object(); };

  if (element.has("@value")) {
    // The datatype may need a new label and the element is const, so a copy is changed.
    JsonValue value = element;
    if (const JsonValue* t = value.find("@type"); t && t->is_string() && is_blank(t->as_string()))
      value.as_object()["@type"] = JsonValue::string(issuer_.issue(&t->as_string()));
    // Values of a plain property form a set, so duplicates fall away; list items keep their order
    // and repeats. A value with neither a list nor a subject is dropped.
    if (!list) {
      if (subject && property) add_unique(subject_node(), *property, value);
    } else {
      list->push_back(std::move(value));
    }
    return {};
  }
  if (const JsonValue* l = element.find("@list")) {
    // The items collect in a fresh array, so a list within a list becomes one item of the outer
    // one.
    JsonArray items;
    if (auto r = run(*l, graph_name, subject, reverse_subject, property, &items); !r) return r;
    JsonValue result = single_entry("@list", JsonValue::array(std::move(items)));
    if (!list) {
      if (subject && property) {
        JsonValue& slot = subject_node()[*property];
        if (!slot.is_array()) slot = JsonValue::array();
        // Lists are appended without a duplicate check: two equal lists on one property remain two
        // entries.
        slot.as_array().push_back(std::move(result));
      }
    } else {
      list->push_back(std::move(result));
    }
    return {};
  }
  std::string id;
  const JsonValue* idv = element.find("@id");
  if (idv && idv->is_null()) return {};  // an @id that expanded to nothing: the node is dropped
  if (idv && idv->is_string()) {
    id = is_blank(idv->as_string()) ? issuer_.issue(&idv->as_string()) : idv->as_string();
  } else {
    id = issuer_.issue();
  }
  // Meeting the identifier again finds the existing node, and the steps below add to it.
  auto [slot, inserted] = graph.try_emplace(id);
  if (inserted) slot->second = single_entry("@id", JsonValue::string(id));
  // std::map keeps references valid across insertions, so node and graph can be used while the
  // recursion adds more nodes and graphs.
  JsonObject& node = slot->second.as_object();
  if (reverse_subject) {
    // In the reverse case this node is the one that holds the property. If A has @reverse with
    // knows and B, then B gets knows with a reference to A.
    add_unique(node, *property, *reverse_subject);
  } else if (property) {
    JsonValue reference = JsonValue::object({{"@id", JsonValue::string(id)}});
    if (!list) {
      if (subject) add_unique(subject_node(), *property, reference);
    } else {
      list->push_back(std::move(reference));
    }
  }
  if (const JsonValue* types = element.find("@type")) {
    for (const auto& t : items_of(*types)) {
      if (!t.is_string()) continue;
      JsonValue type = is_blank(t.as_string()) ? JsonValue::string(issuer_.issue(&t.as_string())) : t;
      add_unique(node, "@type", type);
    }
  }
  if (const JsonValue* index = element.find("@index")) {
    // A node may repeat its @index in several places as long as the value is equal; a different
    // one stops the whole document.
    if (auto it = node.find("@index"); it != node.end() && !(it->second == *index))
      return std::unexpected(JsonLdError{"conflicting indexes", id});
    node["@index"] = *index;
  }
  if (const JsonValue* reverse = element.find("@reverse")) {
    JsonValue referenced = JsonValue::object({{"@id", JsonValue::string(id)}});
    for (const auto& [p, values] : reverse->as_object()) {
      for (const auto& value : items_of(values)) {
        if (auto r = run(value, graph_name, nullptr, &referenced, &p, nullptr); !r) return r;
      }
    }
  }
  if (const JsonValue* g = element.find("@graph")) {
    // The node's identifier becomes the graph name. The subject starts again as null, so nodes at
    // the top of that graph are not attached to the node around it.
    if (auto r = run(*g, id, nullptr, nullptr, nullptr, nullptr); !r) return r;
  }
  if (const JsonValue* included = element.find("@included")) {
    if (auto r = run(*included, graph_name, nullptr, nullptr, nullptr, nullptr); !r) return r;
  }
  for (const auto& [key, value] : element.as_object()) {
    if (key == "@id" || key == "@type" || key == "@index" || key == "@reverse" || key == "@graph" ||
        key == "@included")
      continue;
    std::string p = is_blank(key) ? issuer_.issue(&key) : key;
    // The array is created even for a property without values, so the property is still recorded
    // on the node.
    if (!node.count(p)) node[p] = JsonValue::array();
    // The list is null here: when this node is itself a list item, its property values must go to
    // the node and not into that list.
    if (auto r = run(value, graph_name, &id, nullptr, &p, nullptr); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<NodeMap, JsonLdError> generate_node_map(const JsonValue& expanded, BlankNodeIssuer& issuer) {
  NodeMap map;
  // Merely naming the key creates the default graph, so it is present even for an empty document.
  map["@default"];
  Generator generator(map, issuer);
  if (auto r = generator.run(expanded, "@default", nullptr, nullptr, nullptr, nullptr); !r)
    return std::unexpected(r.error());
  return map;
}

}  // namespace quarn::io::jsonld
