/*
 * Walks a node map and yields its quads one at a time. Two iterators step through the graphs and
 * their nodes; each node is converted as a whole into a pending buffer, which is handed out before
 * the walk moves on. Lists and some literals need triples of their own, which are collected beside
 * the object term and emitted after the quad that uses it. Names and values that do not form
 * usable terms are skipped without an error. The walk keeps iterators into the map, which
 * therefore has to stay alive and in place until the end.
 */
#include "io/jsonld/to_rdf.h"

#include <charconv>
#include <cmath>

#include "io/jsonld/expansion.h"
#include "io/literal_terms.h"
#include "rdf/iri.h"
#include "rdf/language_tag.h"
#include "rdf/vocab.h"

namespace quarn::io::jsonld {

// The shortest round-trip text is reshaped into the XSD form: 1500 comes as 1.5e+03 and becomes
// 1.5E3, and 100 becomes 1.0E2, since the mantissa needs a fraction digit. Unlike js_number_text
// this keeps the sign of negative zero.
std::string canonical_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
  if (d == 0) return std::signbit(d) ? "-0.0E0" : "0.0E0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  auto e = sci.find('e');
  std::string mantissa(sci.substr(0, e));
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  // Reading the exponent as an integer removes its leading zeros, so 03 is written as 3.
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  return mantissa + "E" + std::to_string(exp);
}

namespace {

// A blank node needs at least one character after the _: marker; anything else has to be an
// absolute IRI, which rules out relative references.
bool well_formed_resource(const std::string& s) {
  if (s.starts_with("_:")) return s.size() > 2;
  return rdf::validate_absolute_iri(s).has_value();
}

// Callers check the string first. The term takes the label without its marker, so _:xb0 becomes
// xb0.
rdf::Term resource(const std::string& s) {
  if (s.starts_with("_:")) return rdf::Term::blank_node(s.substr(2));
  return rdf::Term::iri(s);
}

}  // namespace

NodeMapQuads::NodeMapQuads(const NodeMap& map, RdfDirection direction, BlankNodeIssuer& issuer)
    : map_(map), direction_(direction), issuer_(issuer), graph_(map.begin()) {}

void NodeMapQuads::emit(rdf::Term s, rdf::Term p, rdf::Term o) {
  pending_.push_back(rdf::Quad{std::move(s), std::move(p), std::move(o), graph_name_});
}

std::optional<rdf::Quad> NodeMapQuads::next() {
  // A loop is needed because a node can yield no quads, and because moving to another graph yields
  // none either.
  while (next_pending_ == pending_.size()) {
    pending_.clear();
    next_pending_ = 0;
    if (graph_ == map_.end()) return std::nullopt;
    // The node iterator is set only after the check for the last graph, so a map without graphs is
    // never dereferenced.
    if (!graph_started_) {
      graph_started_ = true;
      node_ = graph_->second.begin();
      if (graph_->first == "@default") {
        graph_name_.reset();
      } else if (well_formed_resource(graph_->first)) {
        graph_name_ = resource(graph_->first);
      } else {
        // Starting at the end makes the check below step straight to the next graph.
        node_ = graph_->second.end();  // a graph without a usable name is left out
      }
    }
    if (node_ == graph_->second.end()) {
      ++graph_;
      graph_started_ = false;
      continue;
    }
    convert_node(node_->first, node_->second);
    ++node_;
  }
  return std::move(pending_[next_pending_++]);
}

void NodeMapQuads::convert_node(const std::string& subject, const JsonValue& node) {
  // A subject that is not usable takes all its properties with it.
  if (!well_formed_resource(subject)) return;
  const rdf::Term type = rdf::Term::iri(std::string(rdf::ns::RDF_TYPE));
  rdf::Term s = resource(subject);
  for (const auto& [property, values] : node.as_object()) {
    if (property == "@type") {
      for (const auto& t : values.as_array()) {
        // Types are stored as plain strings and not as references, so they become objects here
        // directly; a blank node type is allowed.
        if (t.is_string() && well_formed_resource(t.as_string())) emit(s, type, resource(t.as_string()));
      }
      continue;
    }
    // The remaining keywords, such as @id and @index, carry no triples, and a blank node cannot be
    // an RDF predicate, so such properties are left out.
    if (is_keyword(property) || property.starts_with("_:") || !well_formed_resource(property)) continue;
    rdf::Term p = rdf::Term::iri(property);
    for (const auto& item : values.as_array()) {
      std::vector<rdf::Triple> extra;
      if (auto o = object(item, extra)) emit(s, p, std::move(*o));
      // These go through emit as well and so land in the same graph as the quad that refers to
      // them.
      for (auto& t : extra) emit(std::move(t.subject), std::move(t.predicate), std::move(t.object));
    }
  }
}

// What is neither a list nor a value has to be a node reference with a usable @id, or there is no
// object.
std::optional<rdf::Term> NodeMapQuads::object(const JsonValue& item, std::vector<rdf::Triple>& extra) {
  if (is_list_object(item)) return list(item.find("@list")->as_array(), extra);
  if (is_value_object(item)) return literal(item, extra);
  const JsonValue* id = item.find("@id");
  if (!id || !id->is_string() || !well_formed_resource(id->as_string())) return std::nullopt;
  return resource(id->as_string());
}

// The items a and b give two cells: the first has a and points on to the second, the second has b
// and points on to rdf:nil, and the first cell is returned. An empty list is rdf:nil itself and
// needs no triples.
rdf::Term NodeMapQuads::list(const JsonArray& items, std::vector<rdf::Triple>& extra) {
  const rdf::Term first = rdf::Term::iri(std::string(rdf::ns::RDF_FIRST));
  const rdf::Term rest = rdf::Term::iri(std::string(rdf::ns::RDF_REST));
  rdf::Term nil = rdf::Term::iri(std::string(rdf::ns::RDF_NIL));
  if (items.empty()) return nil;
  std::vector<rdf::Term> nodes;
  // All cells are labelled up front, so that each can name its successor.
  for (std::size_t i = 0; i < items.size(); ++i) nodes.push_back(resource(issuer_.issue()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::vector<rdf::Triple> embedded;
    // An item that cannot be converted leaves its cell without rdf:first, but the cell stays
    // linked and the chain is not broken.
    if (auto o = object(items[i], embedded)) extra.push_back({nodes[i], first, std::move(*o)});
    extra.push_back({nodes[i], rest, i + 1 < nodes.size() ? nodes[i + 1] : nil});
    for (auto& t : embedded) extra.push_back(std::move(t));
  }
  return nodes[0];
}

// The item must have an @value. A datatype or language tag that is not valid drops the whole
// literal instead of turning it into a plain one.
std::optional<rdf::Term> NodeMapQuads::literal(const JsonValue& item, std::vector<rdf::Triple>& extra) {
  const JsonValue& value = *item.find("@value");
  std::optional<std::string> datatype;
  if (const JsonValue* t = item.find("@type")) {
    if (!t->is_string()) return std::nullopt;
    datatype = t->as_string();
    // The keyword @json is let through although it is no IRI; it is replaced by the rdf:JSON
    // datatype further down.
    if (*datatype != "@json" && !rdf::validate_absolute_iri(*datatype)) return std::nullopt;
  }
  const JsonValue* language = item.find("@language");
  if (language && !(language->is_string() && rdf::is_valid_language_tag(language->as_string())))
    return std::nullopt;
  std::string lexical;
  // This comes before the tests on the value's kind because a JSON literal may be an object, an
  // array or null, which the branches below refuse.
  if (datatype == "@json") {
    lexical = canonical_json(value);
    datatype = std::string(rdf::ns::RDF) + "JSON";
  } else if (value.is_bool()) {
    lexical = value.as_bool() ? "true" : "false";
    if (!datatype) datatype = std::string(rdf::ns::XSD_BOOLEAN);
  } else if (value.is_number()) {
    double d = value.as_number();
    // So 5 is written 5 as an integer, 5.5 becomes 5.5E0 as a double, and 5 typed as xsd:double
    // becomes 5.0E0. Whole numbers below 1e21 are the ones js_number_text writes without an
    // exponent; from there on the double form is used.
    if (std::fmod(d, 1.0) != 0 || std::fabs(d) >= 1e21 || datatype == rdf::ns::XSD_DOUBLE) {
      lexical = canonical_double(d);
      if (!datatype) datatype = std::string(rdf::ns::XSD_DOUBLE);
    } else {
      lexical = js_number_text(d);  // negative zero is written "0"
      if (!datatype) datatype = std::string(rdf::ns::XSD_INTEGER);
    }
  } else if (value.is_string()) {
    lexical = value.as_string();
  } else {
    return std::nullopt;
  }
  const JsonValue* direction = item.find("@direction");
  if (direction && direction->is_string()) {
    std::string lang = language ? rdf::lowercase_language_tag(language->as_string()) : std::string();
    switch (direction_) {
      case RdfDirection::DirLangString:
        if (language) {
          return rdf::Term::lang_literal(lexical, lang,
                                         direction->as_string() == "ltr" ? rdf::Direction::Ltr : rdf::Direction::Rtl);
        }
        return rdf::Term::literal(lexical);
      case RdfDirection::Dropped:
        // Leaving the switch sends the value on to the ordinary language and datatype handling
        // below.
        break;
      case RdfDirection::I18nDatatype:
        // English text running right to left gets a datatype ending in en_rtl; without a language
        // the ending is just _rtl.
        return rdf::Term::typed_literal(lexical, "https://www.w3.org/ns/i18n#" + lang + "_" + direction->as_string());
      case RdfDirection::CompoundLiteral: {
        // The literal is represented by a new blank node, and its text, language and direction go
        // into extra as triples about that node.
        rdf::Term node = resource(issuer_.issue());
        std::string rdf_ns(rdf::ns::RDF);
        extra.push_back({node, rdf::Term::iri(rdf_ns + "value"), rdf::Term::literal(lexical)});
        if (language) extra.push_back({node, rdf::Term::iri(rdf_ns + "language"), rdf::Term::literal(lang)});
        extra.push_back({node, rdf::Term::iri(rdf_ns + "direction"), rdf::Term::literal(direction->as_string())});
        return node;
      }
    }
  }
  // A language tag decides the term before the datatype is looked at.
  if (language) return rdf::Term::lang_literal(lexical, rdf::lowercase_language_tag(language->as_string()));
  if (!datatype) return rdf::Term::literal(lexical);
  auto typed = typed_literal(lexical, *datatype);  // a language-string datatype without a tag is not well formed
  if (!typed) return std::nullopt;
  return std::move(*typed);
}

}  // namespace quarn::io::jsonld
