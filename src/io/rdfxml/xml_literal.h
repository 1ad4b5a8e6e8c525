#pragma once
// The lexical form of an rdf:parseType="Literal" value: the element content written in
// exclusive canonical XML (namespace declarations where a name first uses them, attributes
// sorted, empty elements as start and end tags, canonical escapes; comments dropped).
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::io::rdfxml {

// A qualified XML name as the XML reader reports it.
struct XmlName {
  std::string uri;     // namespace name, empty when none
  std::string local;
  std::string prefix;  // empty for the default namespace or none
};

struct XmlAttribute {
  XmlName name;
  std::string value;
};

class XmlLiteralWriter {
 public:
  void start_element(const XmlName& name, const std::vector<XmlAttribute>& attributes);
  void end_element();
  void text(std::string_view text);
  void processing_instruction(std::string_view target, std::string_view data);

  const std::string& str() const { return out_; }

 private:
  // Namespace declarations in scope in the output: prefix ("" for the default) → name.
  std::vector<std::map<std::string, std::string>> rendered_;
  std::vector<std::string> open_;  // qualified names of the open elements
  std::string out_;
};

}  // namespace quarn::io::rdfxml
