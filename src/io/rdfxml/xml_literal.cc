/*
 * Turns a series of start, end, text and processing-instruction calls into one growing output
 * string. Each start_element pushes the element's qualified name and its full prefix map, and the
 * matching end_element pops both, so the calls must balance. That map holds what the output has
 * already declared, which decides whether a name's namespace has to be written again.
 */
#include "io/rdfxml/xml_literal.h"

#include <algorithm>

namespace quarn::io::rdfxml {
namespace {

constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";

void qualified(std::string& out, const XmlName& name) {
  if (!name.prefix.empty()) {
    out += name.prefix;
    out += ':';
  }
  out += name.local;
}

void escape_attribute(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      // A reader normalises a raw tab or line end in an attribute value to a space, so these go
      // out as character references.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
}

}  // namespace

void XmlLiteralWriter::start_element(const XmlName& name, const std::vector<XmlAttribute>& attributes) {
  std::map<std::string, std::string> scope = rendered_.empty() ? std::map<std::string, std::string>{} : rendered_.back();
  std::map<std::string, std::string> declare;
  // Declares a prefix only when its binding in scope differs. A missing prefix counts as bound to
  // the empty name, so an unprefixed element without a namespace writes nothing at the root, but
  // writes xmlns="" inside a parent that set a default namespace.
  auto need = [&](const std::string& prefix, const std::string& uri) {
    if (uri == XML_NS) return;
    auto it = scope.find(prefix);
    std::string current = it == scope.end() ? std::string() : it->second;
    if (current != uri) {
      declare[prefix] = uri;
      scope[prefix] = uri;
    }
  };
  need(name.prefix, name.uri);
  for (const auto& a : attributes) {
    // An unprefixed attribute is in no namespace, so it must not touch the default declaration.
    if (!a.name.prefix.empty()) need(a.name.prefix, a.name.uri);
  }
  std::string qname;
  qualified(qname, name);
  out_ += '<';
  out_ += qname;
  open_.push_back(std::move(qname));
  for (const auto& [prefix, uri] : declare) {
    out_ += prefix.empty() ? " xmlns" : " xmlns:" + prefix;
    out_ += "=\"";
    escape_attribute(out_, uri);
    out_ += '"';
  }
  std::vector<const XmlAttribute*> sorted;
  for (const auto& a : attributes) sorted.push_back(&a);
  std::sort(sorted.begin(), sorted.end(), [](const XmlAttribute* a, const XmlAttribute* b) {
    return std::tie(a->name.uri, a->name.local) < std::tie(b->name.uri, b->name.local);
  });
  for (const XmlAttribute* a : sorted) {
    out_ += ' ';
    qualified(out_, a->name);
    out_ += "=\"";
    escape_attribute(out_, a->value);
    out_ += '"';
  }
  out_ += '>';
  rendered_.push_back(std::move(scope));
}

void XmlLiteralWriter::end_element() {
  out_ += "</";
  out_ += open_.back();
  out_ += '>';
  open_.pop_back();
  rendered_.pop_back();
}

void XmlLiteralWriter::text(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out_ += "&amp;"; break;
      case '<': out_ += "&lt;"; break;
      case '>': out_ += "&gt;"; break;
      case '\r': out_ += "&#xD;"; break;
      default: out_ += c;
    }
  }
}

void XmlLiteralWriter::processing_instruction(std::string_view target, std::string_view data) {
  out_ += "<?";
  out_ += target;
  if (!data.empty()) {
    out_ += ' ';
    out_ += data;
  }
  out_ += "?>";
}

}  // namespace quarn::io::rdfxml
