#pragma once
// The value of an expression: an RDF term that is either borrowed (a constant of the
// expression, a term in the request's decode cache) or owned (a computed result), so that
// reading a variable never copies its term. The typed value of a literal (its number,
// date, …) is worked out once, on first use, and kept with the term: for a cached term it
// serves every row that binds the same id.
#include <memory>
#include <optional>
#include <utility>

#include "rdf/term.h"
#include "xsd/typed_value.h"

namespace quarn::sparql {

struct CachedTerm {
  rdf::Term term;
  mutable std::optional<xsd::TypedValue> typed;

  const xsd::TypedValue& typed_value() const {
    if (!typed) typed = xsd::typed_value(term);
    return *typed;
  }
};

class Value {
 public:
  static Value borrow(const CachedTerm& term) {
    Value v;
    v.borrowed_ = &term;
    return v;
  }
  static Value own(rdf::Term term) {
    Value v;
    v.owned_ = std::make_unique<CachedTerm>(CachedTerm{std::move(term), std::nullopt});
    return v;
  }
  // A computed typed value; its literal is written only if something asks for the term.
  static Value own(xsd::Value typed) {
    Value v;
    v.owned_ = std::make_unique<CachedTerm>(CachedTerm{
        rdf::Term(), xsd::TypedValue{xsd::TypedValue::State::Known, std::move(typed)}});
    v.term_pending_ = true;
    return v;
  }

  const rdf::Term& term() const {
    if (term_pending_) {
      owned_->term = xsd::value_literal(owned_->typed->value);
      term_pending_ = false;
    }
    return entry().term;
  }
  const xsd::TypedValue& typed() const { return entry().typed_value(); }

 private:
  Value() = default;
  const CachedTerm& entry() const { return borrowed_ ? *borrowed_ : *owned_; }
  const CachedTerm* borrowed_ = nullptr;
  std::unique_ptr<CachedTerm> owned_;  // kept apart so that a value moves cheaply
  mutable bool term_pending_ = false;
};

}  // namespace quarn::sparql
