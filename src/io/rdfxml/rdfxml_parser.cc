// RDF/XML on expat: the XML reader's start, end and text events drive a stack of frames, one
// per open element, whose kind says what the element is in the RDF/XML grammar (node element,
// property element, parseType Resource/Collection/Literal/Triple content). Triples collect in
// a queue that next_quad hands out one at a time; the input is pulled 8192 bytes at a time, more
// while expat holds an unfinished token (feed_size).
//
// Hardening: no external entity and no external DTD is ever loaded (an external entity
// reference is an error), parameter entities are not parsed, entity expansion is bounded by
// expat's amplification limit, and elements nest at most MAX_NESTING deep. As in the text
// readers, nothing read grows past MAX_BUFFER bytes: neither a property's text nor an XML
// literal, nor a token that expat holds whole (a tag with its attribute values, a comment):
// an event's token is measured, and the bytes fed past the last event's end are counted.
// The amplification limits are declared only when the library has DTD support, which the
// system's expat is built with.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <set>

#include "io/literal_terms.h"
#include "io/quad_parser.h"
#include "io/rdfxml/syntax_terms.h"
#include "io/rdfxml/xml_literal.h"
#include "rdf/iri.h"
#include "rdf/language_tag.h"
#include "rdf/vocab.h"
#include "util/error.h"
#include "util/random.h"

namespace quarn::io {
namespace rdfxml {
namespace {

constexpr std::size_t XML_READ_SIZE = 8192;
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view ITS_NS = "http://www.w3.org/2005/11/its";
// Entity expansion may amplify the input at most this much once 1 MiB has been expanded.
constexpr float MAX_AMPLIFICATION = 100.0f;
constexpr unsigned long long AMPLIFICATION_THRESHOLD = 1 << 20;

// Whether an allocation of expat's failed on this thread since the parser last cleared it.
// Expat reports some failed allocations as syntax errors (a namespace declaration whose prefix
// it could not store leaves the prefix unbound), so a parse step that met one fails as the
// allocation did, whatever expat says.
thread_local bool expat_allocation_failed = false;

void* expat_malloc(std::size_t size) {
  void* block = std::malloc(size);
  if (!block) expat_allocation_failed = true;
  return block;
}

void* expat_realloc(void* old, std::size_t size) {
  void* block = std::realloc(old, size);
  if (!block && size > 0) expat_allocation_failed = true;
  return block;
}

const XML_Memory_Handling_Suite EXPAT_MEMORY{expat_malloc, expat_realloc, std::free};

rdf::Term rdf_iri(std::string_view local) { return rdf::Term::iri(std::string(rdf::ns::RDF) + std::string(local)); }

enum class FrameKind { Root, Rdf, Node, Property, Collection, Literal, Triple };

struct Frame {
  FrameKind kind = FrameKind::Root;
  std::shared_ptr<const rdf::BaseIri> base;
  std::string lang;
  rdf::Direction dir = rdf::Direction::None;
  bool v12 = false;
  std::vector<rdf::Triple>* graph = nullptr;  // where this element's statements go

  // Node elements (and parseType="Resource" content).
  rdf::Term subject;
  int li = 1;

  // Property elements.
  rdf::Term predicate;
  std::optional<rdf::Term> reifier;     // rdf:ID
  std::optional<rdf::Term> annotation;  // rdf:annotation / rdf:annotationNodeID
  std::optional<std::string> datatype;
  std::optional<rdf::Term> resource;  // rdf:resource / rdf:nodeID
  std::vector<XmlAttribute> property_attributes;
  std::string text;
  std::optional<rdf::Term> object;  // the node element child, once complete
  bool element_child = false;

  std::vector<rdf::Term> items;               // parseType="Collection"
  std::unique_ptr<XmlLiteralWriter> literal;  // parseType="Literal"
  int literal_depth = 0;
  std::vector<rdf::Triple> inner;  // parseType="Triple": the statements of its content
  bool discard = false;            // parseType="Triple" outside RDF 1.2: content dropped
};

class RdfXmlParser final : public QuadParser {
 public:
  RdfXmlParser(RdfInput input, ParserOptions options);

  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() override;

 private:
  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL on_end(void* self, const XML_Char* name);
  static void XMLCALL on_text(void* self, const XML_Char* s, int len);
  static void XMLCALL on_pi(void* self, const XML_Char* target, const XML_Char* data);
  static void XMLCALL on_other(void* self, const XML_Char* s, int len);
  static int XMLCALL on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                        const XML_Char*);
  // Runs a handler's body on the parser `self`; what it throws stops expat and is kept in
  // thrown_ (every later handler then returns at once).
  template <class Body>
  static void handle(void* self, Body&& body) noexcept;

  using Result = std::expected<void, RdfParseError>;
  Result start(const XmlName& name, std::vector<XmlAttribute> attrs);
  Result end();
  Result text(std::string_view s);
  Result start_node(Frame& f, const XmlName& name, std::vector<XmlAttribute>& attrs,
                    std::optional<rdf::Term> subject);
  Result start_property(Frame& parent, Frame& f, const XmlName& name, std::vector<XmlAttribute>& attrs);
  Result end_property(Frame& f, const Frame& parent);
  void fail(RdfParseError e);
  // After each reader event: fails once its token, or the innermost text or literal, is over
  // MAX_BUFFER.
  void event_seen();
  TextPosition position() const;
  // How many bytes to hand expat next. Expat tokenises an unfinished token (a start tag with
  // its attribute values, a comment) again from its start at every feed, so while one is
  // held the feed grows with it, which keeps a long token linear; it never reaches past
  // MAX_BUFFER + 1 held bytes.
  std::size_t feed_size() const;
  // One read of the input for an ordinary feed; for a grown one, reads until `size` bytes or
  // the end of the input, so that the feed does grow whatever the source hands out at once.
  std::expected<std::size_t, ReadError> read_feed(char* out, std::size_t size);

  std::expected<std::string, RdfParseError> resolve(const Frame& f, std::string_view reference) const;
  // rdf:ID: the IRI of "#id" against the base; each such IRI is allowed once.
  std::expected<rdf::Term, RdfParseError> id_reference(const Frame& f, const std::string& id);
  // An attribute naming a node: a blank node with its value as label (`blank`, for rdf:nodeID
  // and its kin), else the IRI its value resolves to.
  std::expected<rdf::Term, RdfParseError> node_reference(const Frame& f, const XmlAttribute& a, bool blank) const;
  // The property attributes of an element as statements about `subject`: rdf:type with an IRI,
  // the others with literals in the element's language.
  Result emit_property_attributes(const Frame& f, const rdf::Term& subject,
                                  const std::vector<XmlAttribute>& attributes);
  rdf::Term fresh_node() { return rdf::Term::blank_node(blank_prefix_ + std::to_string(blank_counter_++)); }
  // Emits s p o into f's graph with the reification and annotation that f carries.
  void statement(const Frame& f, const rdf::Term& s, const rdf::Term& o);
  void emit(const Frame& f, rdf::Term s, rdf::Term p, rdf::Term o) {
    f.graph->push_back({std::move(s), std::move(p), std::move(o)});
  }

  struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
  };

  RdfInput input_;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  // What a handler threw (a failed allocation), thrown again once expat has returned: expat
  // is C, so nothing unwinds through it.
  std::exception_ptr thrown_;
  std::deque<Frame> frames_;
  std::vector<rdf::Triple> ready_;
  std::size_t next_ = 0;
  std::optional<RdfParseError> error_;
  bool done_ = false;
  std::uint64_t fed_ = 0;        // bytes given to expat so far
  std::uint64_t event_end_ = 0;  // input offset where the last event's token ends
  std::set<std::string> ids_;  // IRIs made from rdf:ID, each allowed once
  std::string blank_prefix_;
  std::uint64_t blank_counter_ = 0;
};

RdfXmlParser::RdfXmlParser(RdfInput input, ParserOptions options)
    : input_(buffered(std::move(input), XML_READ_SIZE)), parser_(XML_ParserCreate_MM(nullptr, &EXPAT_MEMORY, &NAME_SEPARATOR)) {
  if (!parser_) throw std::bad_alloc();
  XML_SetReturnNSTriplet(parser_.get(), 1);
  XML_SetUserData(parser_.get(), this);
  XML_SetElementHandler(parser_.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser_.get(), on_text);
  XML_SetProcessingInstructionHandler(parser_.get(), on_pi);
  // Sees everything else (comments, declarations) so that only a token held whole goes
  // without an event; internal entities are still expanded.
  XML_SetDefaultHandlerExpand(parser_.get(), on_other);
  XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetExternalEntityRefHandler(parser_.get(), on_external_entity);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_.get(), MAX_AMPLIFICATION);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_.get(), AMPLIFICATION_THRESHOLD);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "r%016llxn", static_cast<unsigned long long>(util::os_random_u64()));
  blank_prefix_ = prefix;
  Frame root;
  root.kind = FrameKind::Root;
  if (options.base) root.base = std::make_shared<const rdf::BaseIri>(*options.base);
  root.graph = &ready_;
  frames_.push_back(std::move(root));
}

void RdfXmlParser::fail(RdfParseError e) {
  // A grammar error is placed at the event that raised it (the start of its tag or text).
  if (!e.location) e.location = TextRange{position(), position()};
  if (!error_) error_ = std::move(e);
  XML_StopParser(parser_.get(), XML_FALSE);
}

void RdfXmlParser::event_seen() {
  XML_Index at = XML_GetCurrentByteIndex(parser_.get());
  std::size_t token = static_cast<std::size_t>(std::max(XML_GetCurrentByteCount(parser_.get()), 0));
  if (at >= 0) event_end_ = static_cast<std::uint64_t>(at) + token;
  if (error_) return;
  const Frame& top = frames_.back();
  std::size_t held = std::max(token, top.text.size());
  if (top.literal) held = std::max(held, top.literal->str().size());
  if (held > MAX_BUFFER) fail(RdfParseError::buffer_limit(MAX_BUFFER, position()));
}

TextPosition RdfXmlParser::position() const {
  XML_Index offset = XML_GetCurrentByteIndex(parser_.get());
  return TextPosition{XML_GetCurrentLineNumber(parser_.get()) - 1, XML_GetCurrentColumnNumber(parser_.get()),
                      offset < 0 ? 0 : static_cast<std::uint64_t>(offset)};
}

template <class Body>
void RdfXmlParser::handle(void* self, Body&& body) noexcept {
  auto* p = static_cast<RdfXmlParser*>(self);
  if (p->thrown_) return;
  try {
    body(*p);
  } catch (...) {
    p->thrown_ = std::current_exception();
    XML_StopParser(p->parser_.get(), XML_FALSE);
  }
}

void XMLCALL RdfXmlParser::on_start(void* self, const XML_Char* name, const XML_Char** atts) {
  handle(self, [&](RdfXmlParser& p) {
    if (p.error_) return;
    std::vector<XmlAttribute> attrs;
    for (std::size_t i = 0; atts[i]; i += 2) attrs.push_back({split_name(atts[i]), atts[i + 1]});
    if (auto r = p.start(split_name(name), std::move(attrs)); !r) p.fail(r.error());
    p.event_seen();
  });
}

void XMLCALL RdfXmlParser::on_end(void* self, const XML_Char*) {
  handle(self, [&](RdfXmlParser& p) {
    if (p.error_) return;
    if (auto r = p.end(); !r) p.fail(r.error());
    p.event_seen();
  });
}

void XMLCALL RdfXmlParser::on_text(void* self, const XML_Char* s, int len) {
  handle(self, [&](RdfXmlParser& p) {
    if (p.error_) return;
    if (auto r = p.text(std::string_view(s, len)); !r) p.fail(r.error());
    p.event_seen();
  });
}

void XMLCALL RdfXmlParser::on_pi(void* self, const XML_Char* target, const XML_Char* data) {
  handle(self, [&](RdfXmlParser& p) {
    Frame& top = p.frames_.back();
    if (!p.error_ && top.kind == FrameKind::Literal) top.literal->processing_instruction(target, data);
    p.event_seen();
  });
}

void XMLCALL RdfXmlParser::on_other(void* self, const XML_Char*, int) {
  handle(self, [](RdfXmlParser& p) { p.event_seen(); });
}

int XMLCALL RdfXmlParser::on_external_entity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                             const XML_Char* system_id, const XML_Char*) {
  handle(XML_GetUserData(parser), [&](RdfXmlParser& p) {
    p.error_ = RdfParseError::rdf_xml_syntax(std::string("external entities are not loaded: ") +
                                             (system_id ? system_id : ""));
  });
  return XML_STATUS_ERROR;
}

std::expected<std::string, RdfParseError> RdfXmlParser::resolve(const Frame& f, std::string_view reference) const {
  std::expected<std::string, rdf::IriError> r;
  if (f.base) {
    r = f.base->resolve(reference);
  } else if (auto v = rdf::validate_absolute_iri(reference); v) {
    r = std::string(reference);
  } else {
    r = std::unexpected(rdf::IriError{"a relative reference needs a base IRI"});
  }
  if (!r) {
    return std::unexpected(RdfParseError::rdf_xml_syntax("error while parsing IRI '" + std::string(reference) +
                                                         "': " + r.error().message));
  }
  return *r;
}

std::expected<rdf::Term, RdfParseError> RdfXmlParser::id_reference(const Frame& f, const std::string& id) {
  if (!is_ncname(id))
    return std::unexpected(RdfParseError::rdf_xml_syntax("rdf:ID \"" + id + "\" is not an XML name"));
  QUARN_TRY(std::string iri, resolve(f, "#" + id));
  if (!ids_.insert(iri).second)
    return std::unexpected(RdfParseError::rdf_xml_syntax("rdf:ID \"" + id + "\" is used twice with the same base"));
  return rdf::Term::iri(std::move(iri));
}

std::expected<rdf::Term, RdfParseError> RdfXmlParser::node_reference(const Frame& f, const XmlAttribute& a,
                                                                     bool blank) const {
  if (blank) {
    if (!is_ncname(a.value))
      return std::unexpected(
          RdfParseError::rdf_xml_syntax("rdf:" + a.name.local + " \"" + a.value + "\" is not an XML name"));
    return rdf::Term::blank_node(a.value);
  }
  QUARN_TRY(std::string iri, resolve(f, a.value));
  return rdf::Term::iri(std::move(iri));
}

RdfXmlParser::Result RdfXmlParser::emit_property_attributes(const Frame& f, const rdf::Term& subject,
                                                            const std::vector<XmlAttribute>& attributes) {
  for (const XmlAttribute& a : attributes) {
    if (is_rdf(a.name, "type")) {
      QUARN_TRY(rdf::Term type, node_reference(f, a, false));
      emit(f, subject, rdf_iri("type"), std::move(type));
    } else {
      emit(f, subject, rdf::Term::iri(a.name.uri + a.name.local),
           f.lang.empty() ? rdf::Term::literal(a.value) : rdf::Term::lang_literal(a.value, f.lang, f.dir));
    }
  }
  return {};
}

void RdfXmlParser::statement(const Frame& f, const rdf::Term& s, const rdf::Term& o) {
  emit(f, s, f.predicate, o);
  if (f.reifier) {
    emit(f, *f.reifier, rdf_iri("type"), rdf_iri("Statement"));
    emit(f, *f.reifier, rdf_iri("subject"), s);
    emit(f, *f.reifier, rdf_iri("predicate"), f.predicate);
    emit(f, *f.reifier, rdf_iri("object"), o);
  }
  if (f.annotation) emit(f, *f.annotation, rdf_iri("reifies"), rdf::Term::triple(s, f.predicate, o));
}

RdfXmlParser::Result RdfXmlParser::start(const XmlName& name, std::vector<XmlAttribute> attrs) {
  Frame& parent = frames_.back();
  if (parent.kind == FrameKind::Literal) {
    if (frames_.size() + parent.literal_depth >= MAX_NESTING)
      return std::unexpected(RdfParseError::rdf_xml_syntax("XML elements nest deeper than " + std::to_string(MAX_NESTING)));
    parent.literal->start_element(name, attrs);
    ++parent.literal_depth;
    return {};
  }
  if (frames_.size() >= MAX_NESTING)
    return std::unexpected(RdfParseError::rdf_xml_syntax("XML elements nest deeper than " + std::to_string(MAX_NESTING)));
  Frame f;
  f.base = parent.base;
  f.lang = parent.lang;
  f.dir = parent.dir;
  f.v12 = parent.v12;
  f.graph = parent.kind == FrameKind::Triple ? &parent.inner : parent.graph;
  // The xml: and its: attributes, and rdf:version, set the element's context.
  std::vector<XmlAttribute> rest;
  std::optional<std::string> its_dir;
  for (auto& a : attrs) {
    if (a.name.uri == XML_NS) {
      if (a.name.local == "base") {
        auto b = resolve(f, a.value);
        if (!b) return std::unexpected(b.error());
        auto parsed = rdf::BaseIri::parse(*b);
        if (!parsed)
          return std::unexpected(RdfParseError::rdf_xml_syntax("error while parsing IRI '" + a.value + "': " +
                                                               parsed.error().message));
        f.base = std::make_shared<const rdf::BaseIri>(std::move(*parsed));
      } else if (a.name.local == "lang") {
        if (!a.value.empty() && !rdf::is_valid_language_tag(a.value))
          return std::unexpected(RdfParseError::rdf_xml_syntax("error while parsing language tag '" + a.value +
                                                               "': not a well-formed BCP 47 tag"));
        f.lang = rdf::lowercase_language_tag(a.value);
      }
      continue;
    }
    if (is_rdf(a.name, "version")) {
      f.v12 = true;
      continue;
    }
    if (a.name.uri == ITS_NS) {
      if (a.name.local == "dir") its_dir = a.value;
      if (a.name.local == "dir" || a.name.local == "version") continue;
    }
    if (a.name.uri.empty() && a.name.local.size() >= 3 &&
        (a.name.local.compare(0, 3, "xml") == 0 || a.name.local.compare(0, 3, "XML") == 0))
      continue;
    rest.push_back(std::move(a));
  }
  if (its_dir && f.v12) {
    if (*its_dir == "ltr") {
      f.dir = rdf::Direction::Ltr;
    } else if (*its_dir == "rtl") {
      f.dir = rdf::Direction::Rtl;
    } else if (its_dir->empty()) {
      f.dir = rdf::Direction::None;
    } else {
      return std::unexpected(RdfParseError::rdf_xml_syntax("its:dir must be \"ltr\", \"rtl\" or empty, not \"" +
                                                           *its_dir + "\""));
    }
  }
  Result r;
  switch (parent.kind) {
    case FrameKind::Root:
      if (is_rdf(name, "RDF")) {
        // rdf:RDF takes no attribute but the xml:, its: and rdf:version ones read above.
        if (!rest.empty())
          return std::unexpected(RdfParseError::rdf_xml_syntax(
              "attribute " + rest[0].name.uri + rest[0].name.local + " is not allowed on rdf:RDF"));
        f.kind = FrameKind::Rdf;
        break;
      }
      r = start_node(f, name, rest, std::nullopt);
      break;
    case FrameKind::Rdf:
    case FrameKind::Collection:
    case FrameKind::Triple:
      if (parent.kind == FrameKind::Triple && parent.element_child)
        return std::unexpected(RdfParseError::rdf_xml_syntax("rdf:parseType=\"Triple\" holds exactly one node element"));
      parent.element_child = true;
      r = start_node(f, name, rest, std::nullopt);
      break;
    case FrameKind::Node:
      r = start_property(parent, f, name, rest);
      break;
    case FrameKind::Property:
      if (parent.element_child || !is_ws(parent.text))
        return std::unexpected(RdfParseError::rdf_xml_syntax(
            "a property element holds either text or one node element, not both or more"));
      if (parent.resource || parent.datatype || !parent.property_attributes.empty())
        return std::unexpected(RdfParseError::rdf_xml_syntax(
            "a property element with rdf:resource, rdf:nodeID, rdf:datatype or property attributes must be empty"));
      parent.element_child = true;
      r = start_node(f, name, rest, std::nullopt);
      break;
    case FrameKind::Literal:
      break;  // handled above
  }
  if (!r) return r;
  frames_.push_back(std::move(f));
  return {};
}

RdfXmlParser::Result RdfXmlParser::start_node(Frame& f, const XmlName& name, std::vector<XmlAttribute>& attrs,
                                              std::optional<rdf::Term> subject) {
  f.kind = FrameKind::Node;
  if (name.uri.empty() || forbidden_node_name(name))
    return std::unexpected(RdfParseError::rdf_xml_syntax("<" + name.uri + name.local + "> is not allowed as a node element"));
  std::vector<XmlAttribute> properties;
  int identifiers = 0;
  for (auto& a : attrs) {
    if (is_rdf(a.name, "ID")) {
      QUARN_TRY(subject, id_reference(f, a.value));
      ++identifiers;
    } else if (is_rdf(a.name, "nodeID") || is_rdf(a.name, "about")) {
      QUARN_TRY(subject, node_reference(f, a, is_rdf(a.name, "nodeID")));
      ++identifiers;
    } else if (a.name.uri.empty() || forbidden_attribute_name(a.name)) {
      return std::unexpected(RdfParseError::rdf_xml_syntax("attribute " + a.name.uri + a.name.local +
                                                           " is not allowed on a node element"));
    } else {
      properties.push_back(std::move(a));
    }
  }
  if (identifiers > 1)
    return std::unexpected(RdfParseError::rdf_xml_syntax("a node element has at most one of rdf:ID, rdf:nodeID and rdf:about"));
  f.subject = subject ? std::move(*subject) : fresh_node();
  if (!is_rdf(name, "Description")) emit(f, f.subject, rdf_iri("type"), rdf::Term::iri(name.uri + name.local));
  return emit_property_attributes(f, f.subject, properties);
}

RdfXmlParser::Result RdfXmlParser::start_property(Frame& parent, Frame& f, const XmlName& name,
                                                  std::vector<XmlAttribute>& attrs) {
  f.kind = FrameKind::Property;
  if (name.uri.empty() || forbidden_property_name(name))
    return std::unexpected(RdfParseError::rdf_xml_syntax("<" + name.uri + name.local + "> is not allowed as a property element"));
  f.predicate = is_rdf(name, "li") ? rdf_iri("_" + std::to_string(parent.li++)) : rdf::Term::iri(name.uri + name.local);
  std::optional<std::string> parse_type;
  for (auto& a : attrs) {
    if (is_rdf(a.name, "ID")) {
      QUARN_TRY(f.reifier, id_reference(f, a.value));
    } else if (is_rdf(a.name, "parseType")) {
      parse_type = a.value;
    } else if (is_rdf(a.name, "resource") || is_rdf(a.name, "nodeID")) {
      if (f.resource)
        return std::unexpected(RdfParseError::rdf_xml_syntax("rdf:resource and rdf:nodeID exclude each other"));
      QUARN_TRY(f.resource, node_reference(f, a, is_rdf(a.name, "nodeID")));
    } else if (is_rdf(a.name, "datatype")) {
      QUARN_TRY(f.datatype, resolve(f, a.value));
    } else if (is_rdf(a.name, "annotation") || is_rdf(a.name, "annotationNodeID")) {
      if (f.annotation)
        return std::unexpected(RdfParseError::rdf_xml_syntax("rdf:annotation and rdf:annotationNodeID exclude each other"));
      QUARN_TRY(f.annotation, node_reference(f, a, is_rdf(a.name, "annotationNodeID")));
    } else if (a.name.uri.empty() || forbidden_attribute_name(a.name)) {
      return std::unexpected(RdfParseError::rdf_xml_syntax("attribute " + a.name.uri + a.name.local +
                                                           " is not allowed on a property element"));
    } else {
      f.property_attributes.push_back(a);
    }
  }
  if (f.datatype && (f.resource || !f.property_attributes.empty()))
    return std::unexpected(RdfParseError::rdf_xml_syntax(
        "rdf:datatype excludes rdf:resource, rdf:nodeID and property attributes"));
  if (!parse_type) return {};
  if (f.resource || f.datatype || !f.property_attributes.empty())
    return std::unexpected(RdfParseError::rdf_xml_syntax(
        "rdf:parseType excludes rdf:resource, rdf:nodeID, rdf:datatype and property attributes"));
  if (*parse_type == "Resource") {
    // The link is made now; the content is read as the property elements of a new node.
    rdf::Term node = fresh_node();
    f.kind = FrameKind::Property;
    statement(f, parent.subject, node);
    f.reifier.reset();
    f.annotation.reset();
    f.kind = FrameKind::Node;
    f.subject = std::move(node);
    f.li = 1;
    return {};
  }
  if (*parse_type == "Collection") {
    f.kind = FrameKind::Collection;
    return {};
  }
  if (*parse_type == "Triple" && f.v12) {
    if (f.reifier || f.annotation)
      return std::unexpected(RdfParseError::rdf_xml_syntax("rdf:parseType=\"Triple\" takes no other attribute"));
    f.kind = FrameKind::Triple;
    return {};
  }
  if (*parse_type == "Triple") {
    f.kind = FrameKind::Triple;
    f.discard = true;
    return {};
  }
  f.kind = FrameKind::Literal;
  f.literal = std::make_unique<XmlLiteralWriter>();
  return {};
}

RdfXmlParser::Result RdfXmlParser::text(std::string_view s) {
  Frame& top = frames_.back();
  switch (top.kind) {
    case FrameKind::Literal:
      top.literal->text(s);
      return {};
    case FrameKind::Property:
      if (top.element_child && !is_ws(s))
        return std::unexpected(RdfParseError::rdf_xml_syntax(
            "a property element holds either text or one node element, not both"));
      top.text.append(s);
      return {};
    default:
      if (!is_ws(s)) return std::unexpected(RdfParseError::rdf_xml_syntax("text is not allowed here: \"" + std::string(s) + "\""));
      return {};
  }
}

RdfXmlParser::Result RdfXmlParser::end_property(Frame& f, const Frame& parent) {
  if (f.element_child) {
    statement(f, parent.subject, *f.object);
    return {};
  }
  bool empty_form = f.resource || !f.property_attributes.empty();
  if (!empty_form) {
    rdf::Term o;
    if (f.datatype) {
      auto typed = typed_literal(f.text, *f.datatype);
      if (!typed) return std::unexpected(RdfParseError::rdf_xml_syntax(typed.error()));
      o = std::move(*typed);
    } else {
      o = f.lang.empty() ? rdf::Term::literal(f.text) : rdf::Term::lang_literal(f.text, f.lang, f.dir);
    }
    statement(f, parent.subject, o);
    return {};
  }
  // Empty means no content at all: with whitespace it would be a literal property element,
  // which takes none of these attributes.
  if (!f.text.empty())
    return std::unexpected(RdfParseError::rdf_xml_syntax(
        "a property element with rdf:resource, rdf:nodeID or property attributes must be empty"));
  rdf::Term r = f.resource ? *f.resource : fresh_node();
  QUARN_CHECK(emit_property_attributes(f, r, f.property_attributes));
  statement(f, parent.subject, r);
  return {};
}

RdfXmlParser::Result RdfXmlParser::end() {
  Frame& top = frames_.back();
  if (top.kind == FrameKind::Literal && top.literal_depth > 0) {
    top.literal->end_element();
    --top.literal_depth;
    return {};
  }
  Frame f = std::move(top);
  frames_.pop_back();
  Frame& parent = frames_.back();
  switch (f.kind) {
    case FrameKind::Root:
    case FrameKind::Rdf:
      return {};
    case FrameKind::Node:
      if (parent.kind == FrameKind::Property) {
        parent.object = f.subject;
      } else if (parent.kind == FrameKind::Collection) {
        parent.items.push_back(f.subject);
      }
      return {};
    case FrameKind::Property:
      return end_property(f, parent);
    case FrameKind::Collection: {
      rdf::Term head = rdf_iri("nil");
      std::vector<rdf::Term> cells;
      for (std::size_t i = 0; i < f.items.size(); ++i) cells.push_back(fresh_node());
      if (!cells.empty()) head = cells[0];
      statement(f, parent.subject, head);
      for (std::size_t i = 0; i < cells.size(); ++i) {
        emit(f, cells[i], rdf_iri("first"), f.items[i]);
        emit(f, cells[i], rdf_iri("rest"), i + 1 < cells.size() ? cells[i + 1] : rdf_iri("nil"));
      }
      return {};
    }
    case FrameKind::Literal:
      statement(f, parent.subject,
                rdf::Term::typed_literal(f.literal->str(), std::string(rdf::ns::RDF) + "XMLLiteral"));
      return {};
    case FrameKind::Triple: {
      if (f.discard) return {};
      if (f.inner.size() != 1)
        return std::unexpected(RdfParseError::rdf_xml_syntax(
            "rdf:parseType=\"Triple\" must describe exactly one triple, not " + std::to_string(f.inner.size())));
      rdf::Triple& t = f.inner[0];
      statement(f, parent.subject, rdf::Term::triple(std::move(t.subject), std::move(t.predicate), std::move(t.object)));
      return {};
    }
  }
  return {};
}

std::size_t RdfXmlParser::feed_size() const {
  std::uint64_t held = fed_ - std::min(event_end_, fed_);
  if (held <= XML_READ_SIZE) return XML_READ_SIZE;
  // Up to one byte past the bound, so that a token over it is seen as soon as it is.
  std::uint64_t room = MAX_BUFFER + 1 - std::min<std::uint64_t>(held, MAX_BUFFER);
  return static_cast<std::size_t>(std::max<std::uint64_t>(std::min(held, room), XML_READ_SIZE));
}

std::expected<std::size_t, ReadError> RdfXmlParser::read_feed(char* out, std::size_t size) {
  if (size <= XML_READ_SIZE) return input_->read(out, size);
  std::size_t got = 0;
  while (got < size) {
    auto n = input_->read(out + got, size - got);
    if (!n) return n;
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

std::expected<std::optional<rdf::Quad>, RdfParseError> RdfXmlParser::next_quad() {
  while (next_ >= ready_.size()) {
    ready_.clear();
    next_ = 0;
    if (error_) return std::unexpected(*error_);
    if (done_) return std::nullopt;
    std::size_t size = feed_size();
    // The feed is bounded, so expat refuses a buffer only when its allocation fails.
    expat_allocation_failed = false;
    void* buf = XML_GetBuffer(parser_.get(), static_cast<int>(size));
    if (!buf) throw std::bad_alloc();
    auto got = read_feed(static_cast<char*>(buf), size);
    if (!got) {
      error_ = RdfParseError::io(got.error().message);
      continue;
    }
    bool final = *got == 0;
    expat_allocation_failed = false;
    XML_Status status = XML_ParseBuffer(parser_.get(), static_cast<int>(*got), final);
    if (thrown_) std::rethrow_exception(thrown_);
    if (expat_allocation_failed) throw std::bad_alloc();
    if (status == XML_STATUS_ERROR) {
      if (XML_GetErrorCode(parser_.get()) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      if (!error_) {
        error_ = RdfParseError::rdf_xml_syntax(
            "XML error at line " + std::to_string(XML_GetCurrentLineNumber(parser_.get())) + " column " +
            std::to_string(XML_GetCurrentColumnNumber(parser_.get()) + 1) + ": " + XML_ErrorString(XML_GetErrorCode(parser_.get())));
      }
      ready_.clear();
      continue;
    }
    if (final) done_ = true;
    fed_ += *got;
    if (fed_ - std::min(event_end_, fed_) > MAX_BUFFER && !error_) {
      error_ = RdfParseError::buffer_limit(MAX_BUFFER, position());
    }
  }
  rdf::Triple& t = ready_[next_++];
  return rdf::Quad{std::move(t.subject), std::move(t.predicate), std::move(t.object), std::nullopt};
}

}  // namespace
}  // namespace rdfxml

std::unique_ptr<QuadParser> make_rdfxml_parser(RdfInput input, ParserOptions options) {
  return std::make_unique<rdfxml::RdfXmlParser>(std::move(input), std::move(options));
}

}  // namespace quarn::io
