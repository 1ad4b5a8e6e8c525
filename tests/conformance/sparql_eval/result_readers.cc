/*
 * Turns the expected answers of query tests, in four notations, into one ExpectedResults that
 * holds a boolean or a table. XML goes through Expat callbacks that share an SrxState, JSON is
 * walked recursively as a parsed tree, TSV is cut into cells that are each parsed as Turtle, and
 * an RDF result set is looked up in triples the caller has already read. The three file readers
 * return an error text on failure, while the RDF one returns nothing when there is no result set.
 * A row lists bound variables only, so an unbound one is simply absent.
 */
#include "result_readers.h"

#include <algorithm>

#include <expat.h>

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "io/rdf_input.h"
#include "io/rdf_reader.h"
#include "rdf/vocab.h"

namespace quarn::conformance {

namespace {

std::expected<std::string, std::string> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

rdf::Direction direction_of(const std::string& d) {
  if (d == "ltr") return rdf::Direction::Ltr;
  if (d == "rtl") return rdf::Direction::Rtl;
  return rdf::Direction::None;
}

// Language takes precedence over datatype, and dir counts only alongside a language. An explicit
// xsd:string falls through to the plain literal, so both spellings give the same term.
rdf::Term make_literal(std::string text, const std::string& lang, const std::string& dir,
                       const std::string& datatype) {
  if (!lang.empty()) return rdf::Term::lang_literal(std::move(text), lang, direction_of(dir));
  if (!datatype.empty() && datatype != rdf::ns::XSD_STRING)
    return rdf::Term::typed_literal(std::move(text), datatype);
  return rdf::Term::literal(std::move(text));
}

// ---- XML ----------------------------------------------------------------------------------

struct SrxState {
  ExpectedResults out;
  std::string text;
  bool collecting = false;
  std::string binding;
  std::string lang, dir, datatype;
  bool in_boolean = false;
  // Terms under construction: a triple frame collects its three components.
  struct Frame {
    std::vector<rdf::Term> parts;
  };
  // A stack because triple terms nest: the innermost open triple is at the back.
  std::vector<Frame> frames;
  std::optional<rdf::Term> finished;
};

// Expat passes names and values alternately, ending with a null pointer, hence the step of two.
// The returned pointer belongs to Expat and must be copied before the callback returns.
const char* attr(const XML_Char** atts, const char* name) {
  for (int i = 0; atts[i]; i += 2)
    if (std::string_view(atts[i]) == name) return atts[i + 1];
  return nullptr;
}

// Expat joins namespace and local name with the separator given in read_srx, so a name ending in
// "|uri" becomes "uri". A name without a namespace comes back unchanged.
std::string local(const char* name) {
  std::string_view n(name);
  auto pos = n.rfind('|');
  return std::string(pos == std::string_view::npos ? n : n.substr(pos + 1));
}

// A finished term goes to the innermost open triple, or else to the current solution under the
// last binding name. The second case needs a result element to have opened a solution first.
void place(SrxState& s, rdf::Term t) {
  if (!s.frames.empty()) {
    s.frames.back().parts.push_back(std::move(t));
  } else {
    s.out.table.solutions.back().emplace_back(s.binding, std::move(t));
  }
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& s = *static_cast<SrxState*>(data);
  std::string n = local(name);
  s.text.clear();
  if (n == "variable") {
    if (const char* v = attr(atts, "name")) s.out.table.variables.push_back(v);
  } else if (n == "result") {
    s.out.table.solutions.emplace_back();
  } else if (n == "binding") {
    if (const char* v = attr(atts, "name")) s.binding = v;
  } else if (n == "uri" || n == "bnode" || n == "literal") {
    s.collecting = true;
    // Namespaced attributes are looked up in Expat's joined form, while datatype has no namespace
    // and keeps its bare name. All three are reset for each term, so nothing carries over from the
    // one before.
    const char* lang = attr(atts, "http://www.w3.org/XML/1998/namespace|lang");
    const char* dt = attr(atts, "datatype");
    const char* dir = attr(atts, "http://www.w3.org/2005/11/its|dir");
    s.lang = lang ? lang : "";
    s.datatype = dt ? dt : "";
    s.dir = dir ? dir : "";
  } else if (n == "triple") {
    s.frames.emplace_back();
  } else if (n == "boolean") {
    s.in_boolean = true;
    s.collecting = true;
  }
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto& s = *static_cast<SrxState*>(data);
  std::string n = local(name);
  if (n == "uri") place(s, rdf::Term::iri(s.text));
  else if (n == "bnode") place(s, rdf::Term::blank_node(s.text));
  else if (n == "literal") place(s, make_literal(s.text, s.lang, s.dir, s.datatype));
  else if (n == "triple") {
    // The frame is popped before the new triple is placed, so that the triple lands in the
    // enclosing frame or row and not in itself. Components are taken in document order: an inner
    // triple used as object becomes the third part of the outer one.
    auto parts = std::move(s.frames.back().parts);
    s.frames.pop_back();
    if (parts.size() == 3) place(s, rdf::Term::triple(parts[0], parts[1], parts[2]));
  } else if (n == "boolean") {
    s.out.boolean = s.text.find("true") != std::string::npos;
    s.in_boolean = false;
  }
  s.collecting = false;
  s.text.clear();
}

void XMLCALL on_text(void* data, const XML_Char* text, int len) {
  auto& s = *static_cast<SrxState*>(data);
  // Expat may deliver one run of text in several pieces, without a terminating null, so pieces are
  // appended by length. Whitespace between elements is dropped because collecting is off there.
  if (s.collecting) s.text.append(text, static_cast<std::size_t>(len));
}

// ---- JSON ---------------------------------------------------------------------------------

std::optional<rdf::Term> json_term(const nlohmann::json& j) {
  std::string type = j.value("type", "");
  if (type == "uri") return rdf::Term::iri(j.value("value", ""));
  if (type == "bnode") return rdf::Term::blank_node(j.value("value", ""));
  if (type == "literal" || type == "typed-literal") {
    std::string dir = j.value("its:dir", j.value("direction", ""));
    return make_literal(j.value("value", ""), j.value("xml:lang", ""), dir, j.value("datatype", ""));
  }
  if (type == "triple") {
    // A missing member makes at() throw, which read_srj turns into an error. A component of
    // unknown type instead makes the whole triple unreadable.
    const auto& v = j.at("value");
    auto s = json_term(v.at("subject"));
    auto p = json_term(v.at("predicate"));
    auto o = json_term(v.at("object"));
    if (!s || !p || !o) return std::nullopt;
    return rdf::Term::triple(*s, *p, *o);
  }
  return std::nullopt;
}

}  // namespace

std::expected<ExpectedResults, std::string> read_srx(const std::string& path) {
  auto text = slurp(path);
  if (!text) return std::unexpected(text.error());
  SrxState state;
  // The separator must match the one that local() and the attribute names in on_start use.
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  bool ok = XML_Parse(parser, text->data(), static_cast<int>(text->size()), 1) != XML_STATUS_ERROR;
  // The message has to be fetched before the parser is freed, as the error code lives in the
  // parser.
  std::string error = ok ? "" : XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  if (!ok) return std::unexpected(path + ": " + error);
  return std::move(state.out);
}

namespace {

// Starts with one empty cell, so n tabs give n + 1 cells and empty cells keep their column: "a",
// tab, tab, "b" gives "a", "" and "b". Carriage returns are dropped for files with CRLF line ends.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') out.emplace_back();
    else if (c != '\r') out.back() += c;
  }
  return out;
}

// A term written in Turtle syntax, read as the object of a one-triple document.
std::expected<rdf::Term, std::string> turtle_term(const std::string& text) {
  // Fixed subject and predicate make the cell a whole document, so Turtle shorthand works: a cell
  // 5 is read from "<urn:s> <urn:p> 5 ." and becomes an xsd:integer.
  io::RdfReader reader(io::RdfFormat::Turtle, std::nullopt, false,
                       io::memory_input("<urn:s> <urn:p> " + text + " ."));
  auto quad = reader.next_quad();
  if (!quad) return std::unexpected(quad.error().to_string());
  if (!*quad) return std::unexpected("no term in '" + text + "'");
  return (*quad)->object;
}

}  // namespace

std::expected<ExpectedResults, std::string> read_tsv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path);
  ExpectedResults out;
  std::string line;
  if (!std::getline(in, line)) return std::unexpected("no header line");
  for (std::string& name : split_tabs(line)) out.table.variables.push_back(name.substr(name.starts_with('?') ? 1 : 0));
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r") continue;
    auto cells = split_tabs(line);
    auto& row = out.table.solutions.emplace_back();
    // Cells match header names by position. A short line leaves its last variables unbound, and
    // cells beyond the header are ignored.
    for (std::size_t i = 0; i < cells.size() && i < out.table.variables.size(); ++i) {
      if (cells[i].empty()) continue;
      auto term = turtle_term(cells[i]);
      if (!term) return std::unexpected(term.error());
      row.emplace_back(out.table.variables[i], std::move(*term));
    }
  }
  return out;
}

std::expected<ExpectedResults, std::string> read_srj(const std::string& path) {
  auto text = slurp(path);
  if (!text) return std::unexpected(text.error());
  try {
    auto j = nlohmann::json::parse(*text);
    ExpectedResults out;
    // Tested first because a boolean answer has no results member, and at("results") would throw.
    if (j.contains("boolean")) {
      out.boolean = j.at("boolean").get<bool>();
      return out;
    }
    for (const auto& v : j.at("head").value("vars", nlohmann::json::array()))
      out.table.variables.push_back(v.get<std::string>());
    for (const auto& b : j.at("results").at("bindings")) {
      auto& sol = out.table.solutions.emplace_back();
      for (auto it = b.begin(); it != b.end(); ++it) {
        auto t = json_term(it.value());
        if (!t) return std::unexpected(path + ": unreadable term");
        sol.emplace_back(it.key(), std::move(*t));
      }
    }
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(path + ": " + e.what());
  }
}

std::optional<ExpectedResults> read_rdf_result_set(const std::vector<rdf::Triple>& triples) {
  const std::string RS = "http://www.w3.org/2001/sw/DataAccess/tests/result-set#";
  std::optional<rdf::Term> set;
  for (const auto& t : triples)
    if (t.predicate.value() == rdf::ns::RDF_TYPE && t.object.value() == RS + "ResultSet") set = t.subject;
  if (!set) return std::nullopt;
  // Scans all triples on each call and keeps their order, so the variables come out in the order
  // the triples were given.
  auto objects = [&](const rdf::Term& s, const std::string& p) {
    std::vector<rdf::Term> out;
    for (const auto& t : triples)
      if (t.subject == s && t.predicate.value() == p) out.push_back(t.object);
    return out;
  };
  ExpectedResults out;
  for (const auto& b : objects(*set, RS + "boolean")) out.boolean = b.value() == "true";
  for (const auto& v : objects(*set, RS + "resultVariable")) out.table.variables.push_back(v.value());
  // Solutions with an rs:index in index order; without one the set has no order.
  std::vector<std::pair<long long, rdf::Term>> solutions;
  // Holds until one solution without an index clears it, so a partly indexed set counts as
  // unordered.
  out.table.ordered = true;
  for (const auto& sol : objects(*set, RS + "solution")) {
    auto index = objects(sol, RS + "index");
    if (index.empty()) out.table.ordered = false;
    solutions.emplace_back(index.empty() ? 0 : std::stoll(index[0].value()), sol);
  }
  // Indexes compare as numbers, so 10 follows 9. The sort looks at the index alone and is stable,
  // so solutions without one, all given 0, keep their input order.
  std::ranges::stable_sort(solutions, {}, &std::pair<long long, rdf::Term>::first);
  for (const auto& [index, sol] : solutions) {
    auto& row = out.table.solutions.emplace_back();
    for (const auto& binding : objects(sol, RS + "binding")) {
      auto var = objects(binding, RS + "variable");
      auto val = objects(binding, RS + "value");
      if (!var.empty() && !val.empty()) row.emplace_back(var[0].value(), val[0]);
    }
  }
  return out;
}

}  // namespace quarn::conformance
