#pragma once
// The RDF 1.2 term model: IRIs, blank nodes, literals (datatype, or language tag with an
// optional base direction) and triple terms; triples and quads.
//
// A literal always carries its datatype IRI: a simple literal has xsd:string, a
// language-tagged one rdf:langString, a directional one rdf:dirLangString. So
// "x"^^xsd:string and "x" are the same term.
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::rdf {

enum class TermType : std::uint8_t { Iri, BlankNode, Literal, Triple };

// Base direction of a directional language-tagged literal.
enum class Direction : std::uint8_t { None, Ltr, Rtl };

struct Triple;

class Term {
 public:
  // An IRI term; the text is taken as it is (callers validate and resolve).
  static Term iri(std::string iri);
  // A blank node with the given label (without "_:").
  static Term blank_node(std::string label);
  // A simple literal (datatype xsd:string).
  static Term literal(std::string lexical);
  // A typed literal; rdf:langString and rdf:dirLangString are not valid datatypes here.
  static Term typed_literal(std::string lexical, std::string datatype);
  // A language-tagged literal; with a direction, a directional language-tagged literal.
  // The tag is kept as given (callers lower-case it where their syntax says so).
  static Term lang_literal(std::string lexical, std::string language,
                           Direction direction = Direction::None);
  static Term triple(Term subject, Term predicate, Term object);

  Term();  // the IRI with empty text; only a placeholder to be assigned over

  // Makes this term an IRI or a blank node (`type`) with the given text, or a typed literal, in
  // place: its strings keep their buffers, so that a term filled again and again (a parser
  // filling the quads of a reused batch) allocates only for a text longer than before.
  void assign_node(TermType type, std::string_view text);
  void assign_typed_literal(std::string_view lexical, std::string_view datatype);

  TermType type() const { return type_; }
  bool is_iri() const { return type_ == TermType::Iri; }
  bool is_blank_node() const { return type_ == TermType::BlankNode; }
  bool is_literal() const { return type_ == TermType::Literal; }
  bool is_triple() const { return type_ == TermType::Triple; }

  // IRI text, blank-node label or literal lexical form.
  const std::string& value() const { return value_; }
  // Literal datatype IRI (empty for non-literals).
  const std::string& datatype() const { return datatype_; }
  // Literal language tag (empty when none).
  const std::string& language() const { return language_; }
  Direction direction() const { return direction_; }
  // True for a literal with datatype xsd:string.
  bool is_simple_literal() const;
  // True for a literal with a language tag (with or without direction).
  bool has_language() const { return !language_.empty(); }
  // The triple of a triple term.
  const Triple& triple() const { return *triple_; }

  friend bool operator==(const Term& a, const Term& b);
  // A total order: by type, then texts, then (for triple terms) components.
  friend std::strong_ordering operator<=>(const Term& a, const Term& b);

  std::size_t hash() const;

 private:
  TermType type_ = TermType::Iri;
  Direction direction_ = Direction::None;
  std::string value_;
  std::string datatype_;
  std::string language_;
  std::shared_ptr<const Triple> triple_;
};

struct Triple {
  Term subject;
  Term predicate;
  Term object;
  friend bool operator==(const Triple&, const Triple&) = default;
  friend std::strong_ordering operator<=>(const Triple&, const Triple&) = default;
};

struct Quad {
  Term subject;
  Term predicate;
  Term object;
  std::optional<Term> graph_name;  // none for the default graph
  friend bool operator==(const Quad&, const Quad&) = default;
  friend std::strong_ordering operator<=>(const Quad& a, const Quad& b);
};

struct TermHash {
  std::size_t operator()(const Term& t) const noexcept { return t.hash(); }
};

}  // namespace quarn::rdf
