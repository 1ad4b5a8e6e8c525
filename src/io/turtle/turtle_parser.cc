// The Turtle and TriG parser (RDF 1.2: triple terms, reified triples, annotations, base
// direction, VERSION). The grammar runs as a machine over an explicit stack of frames, so that
// a triple is handed out as soon as it is complete (a statement of any length streams in
// bounded memory) and nesting is bounded by a count, never by the thread's stack.
#include <strings.h>

#include <memory>
#include <vector>

#include "io/blank_node_labels.h"
#include "io/turtle/statement_parser.h"
#include "rdf/vocab.h"
#include "util/error.h"

namespace quarn::io {
namespace {

using TermResult = std::expected<rdf::Term, RdfParseError>;
using Status = std::expected<void, RdfParseError>;

bool is_keyword(const Token& t, const char* word) {
  return t.kind == TokenKind::Name && strcasecmp(t.text.c_str(), word) == 0;
}

// One production in progress. `stage` says where it stands; the terms hold what it has read.
struct Frame {
  enum class Kind : std::uint8_t {
    Statement,         // directive | triples '.' | graph block
    GraphBlock,        // '{' triplesBlock? '}'               a: the graph (absent: default)
    Triples,           // subject predicateObjectList ...     a: subject
    PredicateObjects,  // verb objectList (';' ...)*          a: subject
    Objects,           // object annotation (',' ...)*        b: predicate (the subject is the
                       //                                     PredicateObjects frame's below)
    Annotation,        // (reifier | '{|' ... '|}')*          a, b, c: the triple, d: reifier
    PropertyList,      // '[' predicateObjectList ']'         a: the node
    Collection,        // '(' object* ')'                     a: head, d: last cell
    TripleTerm,        // '<<(' s p o ')>>'                   a: subject, b: predicate
    ReifiedTriple,     // '<<' s p o reifier? '>>'            a: subject, b: predicate
  };
  Kind kind;
  std::uint8_t stage = 0;
  bool top_level = false;  // Triples: directly in a statement (TriG graph labels allowed)
  rdf::Term a, b, c;
  std::optional<rdf::Term> d;
};
using Kind = Frame::Kind;

Frame frame(Kind kind, rdf::Term a = {}, rdf::Term b = {}, rdf::Term c = {}) {
  return Frame{kind, 0, false, std::move(a), std::move(b), std::move(c), std::nullopt};
}

// The stack of frames. A frame stays put while others are pushed (a production holds its own
// frame while it pushes one), and a popped frame's place is kept for the next push: a triple
// pushes and pops a frame or two, which would otherwise cost an allocation each.
class FrameStack {
 public:
  void push_back(Frame frame) {
    if (size_ == frames_.size())
      frames_.push_back(std::make_unique<Frame>(std::move(frame)));
    else
      *frames_[size_] = std::move(frame);
    ++size_;
  }
  void pop_back() { --size_; }  // the frame's terms go when its place is taken again
  Frame& back() { return *frames_[size_ - 1]; }
  Frame& operator[](std::size_t i) { return *frames_[i]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t size_ = 0;
};

// What a term position accepts beyond IRIs and blank nodes.
struct Allowed {
  bool literals = false;
  bool lists = false;  // collections and blank-node property lists
  bool triple_terms = false;
  bool reified = false;
};
constexpr Allowed OBJECT{true, true, true, true};
constexpr Allowed TT_SUBJECT{};
constexpr Allowed TT_OBJECT{true, false, true, false};
constexpr Allowed RT_SUBJECT{false, false, false, true};
constexpr Allowed RT_OBJECT{true, false, true, true};

class TurtleParser final : public StatementParser {
 public:
  TurtleParser(RdfInput input, ParserOptions options, bool trig)
      : StatementParser(std::move(input), false, std::move(options.base)), trig_(trig) {}

 private:
  std::expected<bool, RdfParseError> read_more() override {
    do {
      if (stack_.empty()) {
        if (tok().kind == TokenKind::End) return false;
        stack_.push_back(frame(Kind::Statement));
      }
      QUARN_CHECK(step());
    } while (!queued());
    return true;
  }

  rdf::Term fresh() { return rdf::Term::blank_node(labels_.next()); }
  static rdf::Term vocab(std::string_view iri) { return rdf::Term::iri(std::string(iri)); }

  // The productions that nest (and count against MAX_NESTING).
  static bool nests(Kind kind) {
    switch (kind) {
      case Kind::PropertyList:
      case Kind::Collection:
      case Kind::TripleTerm:
      case Kind::ReifiedTriple:
      case Kind::Annotation:
        return true;
      default:
        return false;
    }
  }
  Status push(Frame frame) {
    if (nests(frame.kind) && ++depth_ > MAX_NESTING) return fail("the input nests too deeply");
    stack_.push_back(std::move(frame));
    return {};
  }
  // Ends the top frame; `value` is what it stood for, for the frame below.
  void pop(std::optional<rdf::Term> value = std::nullopt) {
    if (nests(stack_.back().kind)) --depth_;
    stack_.pop_back();
    if (value) value_ = std::move(*value);
  }

  // A term at the current token. IRIs, blank nodes, [] and literals are read at once (true);
  // the longer forms push their frame (false) and leave their term in value_ when they end.
  std::expected<bool, RdfParseError> start_term(Allowed allowed, const char* what) {
    switch (tok().kind) {
      case TokenKind::IriRef:
      case TokenKind::PrefixedName: {
        QUARN_TRY(value_, iri());
        return true;
      }
      case TokenKind::BlankNodeLabel: {
        QUARN_TRY(value_, blank_node());
        return true;
      }
      case TokenKind::OpenBracket: {
        QUARN_CHECK(advance());
        if (tok().kind == TokenKind::CloseBracket) {
          QUARN_CHECK(advance());
          value_ = fresh();
          return true;
        }
        if (!allowed.lists) return fail("expected ']'");
        QUARN_CHECK(push(frame(Kind::PropertyList, fresh())));
        return false;
      }
      case TokenKind::OpenParen:
        if (!allowed.lists) break;
        QUARN_CHECK(advance());
        QUARN_CHECK(push(frame(Kind::Collection)));
        return false;
      case TokenKind::OpenTripleTerm:
        if (!allowed.triple_terms) break;
        QUARN_CHECK(advance());
        QUARN_CHECK(push(frame(Kind::TripleTerm)));
        return false;
      case TokenKind::OpenReified:
        if (!allowed.reified) break;
        QUARN_CHECK(advance());
        QUARN_CHECK(push(frame(Kind::ReifiedTriple)));
        return false;
      default:
        if (!allowed.literals) break;
        QUARN_TRY(value_, literal());
        return true;
    }
    return fail(std::string("expected ") + what);
  }

  Status step() {
    switch (stack_.back().kind) {
      case Kind::Statement: return statement(stack_.back());
      case Kind::GraphBlock: return graph_block(stack_.back());
      case Kind::Triples: return triples(stack_.back());
      case Kind::PredicateObjects: return predicate_objects(stack_.back());
      case Kind::Objects: return objects(stack_.back());
      case Kind::Annotation: return annotation(stack_.back());
      case Kind::PropertyList: return property_list(stack_.back());
      case Kind::Collection: return collection(stack_.back());
      case Kind::TripleTerm: return triple_term(stack_.back());
      case Kind::ReifiedTriple: return reified_triple(stack_.back());
    }
    return {};
  }

  // statement ::= directive | triples '.'   (TriG: also graph blocks, which need no '.')
  Status statement(Frame& f) {
    enum { Start, AfterTriples };
    if (f.stage == AfterTriples) {
      bool was_graph = graph_block_ended_;
      graph_block_ended_ = false;
      pop();
      return was_graph ? Status{} : lexer_.expect(TokenKind::Dot, "'.'");
    }
    Token& t = tok();
    bool at_form = t.kind == TokenKind::AtKeyword;
    if (at_form || is_keyword(t, "PREFIX") || is_keyword(t, "BASE") || is_keyword(t, "VERSION")) {
      pop();
      std::string word = t.text;
      for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (at_form && (word != t.text || (word != "prefix" && word != "base" && word != "version")))
        return fail("unknown directive @" + t.text);
      if (word == "prefix") return directive_end(terms_.prefix_directive(), at_form);
      if (word == "base") return directive_end(terms_.base_directive(), at_form);
      return directive_end(version_directive(), at_form);
    }
    if (trig_ && is_keyword(t, "GRAPH")) {
      pop();
      QUARN_CHECK(advance());
      QUARN_TRY(rdf::Term label, graph_label());
      return open_graph(std::move(label));
    }
    if (trig_ && t.kind == TokenKind::OpenBrace) {
      pop();
      return open_graph(std::nullopt);
    }
    f.stage = AfterTriples;
    Frame triples = frame(Kind::Triples);
    triples.top_level = true;
    return push(std::move(triples));
  }

  TermResult graph_label() {
    Token& t = tok();
    if (t.kind == TokenKind::OpenBracket) {
      QUARN_CHECK(advance());
      QUARN_CHECK(lexer_.expect(TokenKind::CloseBracket, "']'"));
      return fresh();
    }
    if (t.kind == TokenKind::BlankNodeLabel) return blank_node();
    return iri();
  }

  // At '{': the block's triples go to `graph`.
  Status open_graph(std::optional<rdf::Term> graph) {
    if (tok().kind != TokenKind::OpenBrace) return fail("expected '{'");
    QUARN_CHECK(advance());
    graph_ = std::move(graph);
    return push(frame(Kind::GraphBlock));
  }

  // triplesBlock? '}'
  Status graph_block(Frame& f) {
    enum { Item, AfterTriples };
    if (f.stage == AfterTriples) {
      if (tok().kind == TokenKind::Dot) {
        QUARN_CHECK(advance());
      } else if (tok().kind != TokenKind::CloseBrace) {
        return fail("expected '.' or '}'");
      }
      f.stage = Item;
      return {};
    }
    if (tok().kind == TokenKind::CloseBrace) {
      graph_.reset();
      pop();
      return advance();
    }
    f.stage = AfterTriples;
    return push(frame(Kind::Triples));
  }

  // subject predicateObjectList | blankNodePropertyList predicateObjectList?
  // | reifiedTriple predicateObjectList?   (at the top of TriG also: label '{' ... '}')
  Status triples(Frame& f) {
    enum { Start, NeedVerbs, MayHaveVerbs, SubjectFromFrame, ListFromFrame };
    switch (f.stage) {
      case Start: {
        TokenKind k = tok().kind;
        bool labels_graph = k == TokenKind::IriRef || k == TokenKind::PrefixedName ||
                            k == TokenKind::BlankNodeLabel;
        if (k == TokenKind::OpenBracket) {
          QUARN_CHECK(advance());
          if (tok().kind != TokenKind::CloseBracket) {
            f.stage = ListFromFrame;
            return push(frame(Kind::PropertyList, fresh()));
          }
          QUARN_CHECK(advance());
          f.a = fresh();
          labels_graph = true;
        } else if (k == TokenKind::OpenReified) {
          QUARN_CHECK(advance());
          f.stage = ListFromFrame;
          return push(frame(Kind::ReifiedTriple));
        } else if (k == TokenKind::OpenParen) {
          QUARN_CHECK(advance());
          f.stage = SubjectFromFrame;
          return push(frame(Kind::Collection));
        } else if (labels_graph) {
          if (k == TokenKind::BlankNodeLabel) {
            QUARN_TRY(f.a, blank_node());
          } else {
            QUARN_TRY(f.a, iri());
          }
        } else {
          return fail("expected a subject");
        }
        if (labels_graph && trig_ && f.top_level && tok().kind == TokenKind::OpenBrace) {
          rdf::Term label = std::move(f.a);
          pop();
          graph_block_ended_ = true;
          return open_graph(std::move(label));
        }
        f.stage = NeedVerbs;
        return {};
      }
      case SubjectFromFrame:
        f.a = std::move(value_);
        f.stage = NeedVerbs;
        return {};
      case ListFromFrame:
        f.a = std::move(value_);
        f.stage = MayHaveVerbs;
        return {};
      case MayHaveVerbs:
        if (!starts_verb()) {
          pop();
          return {};
        }
        [[fallthrough]];
      default: {  // NeedVerbs
        rdf::Term subject = std::move(f.a);
        pop();
        return push(frame(Kind::PredicateObjects, std::move(subject)));
      }
    }
  }

  bool starts_verb() {
    TokenKind k = tok().kind;
    return k == TokenKind::IriRef || k == TokenKind::PrefixedName ||
           (k == TokenKind::Name && tok().text == "a");
  }

  TermResult verb() {
    if (tok().kind == TokenKind::Name && tok().text == "a") {
      QUARN_CHECK(advance());
      return vocab(rdf::ns::RDF_TYPE);
    }
    if (tok().kind != TokenKind::IriRef && tok().kind != TokenKind::PrefixedName)
      return fail("expected a predicate");
    return iri();
  }

  // verb objectList (';' (verb objectList)?)*
  Status predicate_objects(Frame& f) {
    enum { Verb, AfterObjects };
    if (f.stage == AfterObjects) {
      if (tok().kind != TokenKind::Semicolon) {
        pop();
        return {};
      }
      while (tok().kind == TokenKind::Semicolon) QUARN_CHECK(advance());
      if (!starts_verb()) {
        pop();
        return {};
      }
    }
    QUARN_TRY(rdf::Term predicate, verb());
    f.stage = AfterObjects;
    return push(frame(Kind::Objects, {}, std::move(predicate)));
  }

  // object annotation (',' object annotation)*
  Status objects(Frame& f) {
    enum { Object, ObjectFromFrame, AfterAnnotation };
    switch (f.stage) {
      case Object: {
        QUARN_TRY(bool done, start_term(OBJECT, "an object"));
        f.stage = ObjectFromFrame;
        if (!done) return {};
        [[fallthrough]];
      }
      case ObjectFromFrame: {
        const rdf::Term& subject = stack_[stack_.size() - 2].a;  // of the PredicateObjects below
        f.stage = AfterAnnotation;
        TokenKind k = tok().kind;
        if (k != TokenKind::Tilde && k != TokenKind::OpenAnnotation) {
          queue(subject, f.b, std::move(value_));
          return {};
        }
        queue(subject, f.b, value_);
        return push(frame(Kind::Annotation, subject, f.b, std::move(value_)));
      }
      default:  // AfterAnnotation
        if (tok().kind != TokenKind::Comma) {
          pop();
          return {};
        }
        QUARN_CHECK(advance());
        f.stage = Object;
        return {};
    }
  }

  // (reifier | annotationBlock)*: each reifier, and each block without one, reifies the triple.
  Status annotation(Frame& f) {
    enum { Next, BlockEnd };
    if (f.stage == BlockEnd) {
      QUARN_CHECK(lexer_.expect(TokenKind::CloseAnnotation, "'|}'"));
      f.d.reset();
      f.stage = Next;
      return {};
    }
    if (tok().kind == TokenKind::Tilde) {
      QUARN_CHECK(advance());
      QUARN_TRY(f.d, optional_reifier());
      queue(*f.d, vocab(rdf::ns::RDF_REIFIES), rdf::Term::triple(f.a, f.b, f.c));
      return {};
    }
    if (tok().kind == TokenKind::OpenAnnotation) {
      QUARN_CHECK(advance());
      if (!f.d) {
        f.d = fresh();
        queue(*f.d, vocab(rdf::ns::RDF_REIFIES), rdf::Term::triple(f.a, f.b, f.c));
      }
      f.stage = BlockEnd;
      return push(frame(Kind::PredicateObjects, *f.d));
    }
    pop();
    return {};
  }

  // What follows '~': an IRI, a blank node, or nothing (a fresh blank node).
  TermResult optional_reifier() {
    switch (tok().kind) {
      case TokenKind::IriRef:
      case TokenKind::PrefixedName:
        return iri();
      case TokenKind::BlankNodeLabel:
        return blank_node();
      case TokenKind::OpenBracket:
        QUARN_CHECK(advance());
        QUARN_CHECK(lexer_.expect(TokenKind::CloseBracket, "']'"));
        return fresh();
      default:
        return fresh();
    }
  }

  // After '[': predicateObjectList ']'
  Status property_list(Frame& f) {
    if (f.stage == 0) {
      f.stage = 1;
      return push(frame(Kind::PredicateObjects, f.a));
    }
    QUARN_CHECK(lexer_.expect(TokenKind::CloseBracket, "']'"));
    pop(std::move(f.a));
    return {};
  }

  // After '(': object* ')'
  Status collection(Frame& f) {
    enum { Item, ItemFromFrame };
    if (f.stage == Item) {
      if (tok().kind == TokenKind::CloseParen) {
        QUARN_CHECK(advance());
        if (!f.d) {
          pop(vocab(rdf::ns::RDF_NIL));
          return {};
        }
        queue(*f.d, vocab(rdf::ns::RDF_REST), vocab(rdf::ns::RDF_NIL));
        pop(std::move(f.a));
        return {};
      }
      if (tok().kind == TokenKind::End) return fail("unterminated collection");
      QUARN_TRY(bool done, start_term(OBJECT, "an object or ')'"));
      f.stage = ItemFromFrame;
      if (!done) return {};
    }
    rdf::Term cell = fresh();
    if (f.d)
      queue(*f.d, vocab(rdf::ns::RDF_REST), cell);
    else
      f.a = cell;
    queue(cell, vocab(rdf::ns::RDF_FIRST), std::move(value_));
    f.d = std::move(cell);
    f.stage = Item;
    return {};
  }

  // After '<<(': ttSubject verb ttObject ')>>'
  Status triple_term(Frame& f) {
    enum { Start, ObjectFromFrame };
    if (f.stage == Start) {
      QUARN_TRY(bool done, start_term(TT_SUBJECT, "the subject of a triple term"));
      (void)done;  // subjects are read at once
      f.a = std::move(value_);
      QUARN_TRY(f.b, verb());
      QUARN_TRY(bool object_done, start_term(TT_OBJECT, "the object of a triple term"));
      f.stage = ObjectFromFrame;
      if (!object_done) return {};
    }
    QUARN_CHECK(lexer_.expect(TokenKind::CloseTripleTerm, "')>>'"));
    pop(rdf::Term::triple(std::move(f.a), std::move(f.b), std::move(value_)));
    return {};
  }

  // After '<<': rtSubject verb rtObject reifier? '>>'; emits the reifying triple and stands for
  // the reifier.
  Status reified_triple(Frame& f) {
    enum { Start, SubjectFromFrame, ObjectFromFrame };
    switch (f.stage) {
      case Start: {
        QUARN_TRY(bool done, start_term(RT_SUBJECT, "the subject of a reified triple"));
        f.stage = SubjectFromFrame;
        if (!done) return {};
        [[fallthrough]];
      }
      case SubjectFromFrame: {
        f.a = std::move(value_);
        QUARN_TRY(f.b, verb());
        QUARN_TRY(bool done, start_term(RT_OBJECT, "the object of a reified triple"));
        f.stage = ObjectFromFrame;
        if (!done) return {};
        [[fallthrough]];
      }
      default: {  // ObjectFromFrame
        rdf::Term object = std::move(value_);
        rdf::Term reifier;
        if (tok().kind == TokenKind::Tilde) {
          QUARN_CHECK(advance());
          QUARN_TRY(reifier, optional_reifier());
        } else {
          reifier = fresh();
        }
        QUARN_CHECK(lexer_.expect(TokenKind::CloseReified, "'>>'"));
        queue(reifier, vocab(rdf::ns::RDF_REIFIES),
             rdf::Term::triple(std::move(f.a), std::move(f.b), std::move(object)));
        pop(std::move(reifier));
        return {};
      }
    }
  }

  Status version_directive() {
    QUARN_CHECK(advance());
    if (tok().kind != TokenKind::String || tok().long_string)
      return fail("expected a version string");
    return advance();
  }

  // What ends a directive: '.' after the @ forms, nothing after the SPARQL-style ones.
  Status directive_end(Status read, bool at_form) {
    if (!read || !at_form) return read;
    return lexer_.expect(TokenKind::Dot, "'.'");
  }

  TermResult iri() { return terms_.iri(); }
  TermResult blank_node() { return terms_.blank_node(); }
  TermResult literal() { return terms_.literal("an object"); }

  bool trig_;
  FrameStack stack_;
  rdf::Term value_;                 // the term the last ended frame stood for
  bool graph_block_ended_ = false;  // the statement's subject turned out to label a graph
  std::size_t depth_ = 0;
  BlankNodeLabels labels_;
};

}  // namespace

std::unique_ptr<QuadParser> make_turtle_parser(RdfInput input, ParserOptions options, bool trig) {
  return std::make_unique<TurtleParser>(std::move(input), std::move(options), trig);
}

}  // namespace quarn::io
