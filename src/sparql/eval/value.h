#pragma once
// The value of an expression: an RDF term that is either borrowed (a constant of the
// expression, a term in the request's decode cache) or owned (a computed result), so that
// reading a variable never copies its term.
#include <utility>

#include "rdf/term.h"

namespace quarn::sparql {

class Value {
 public:
  static Value borrow(const rdf::Term& term) {
    Value v;
    v.borrowed_ = &term;
    return v;
  }
  static Value own(rdf::Term term) {
    Value v;
    v.owned_ = std::move(term);
    return v;
  }

  const rdf::Term& term() const { return borrowed_ ? *borrowed_ : owned_; }
  const rdf::Term* operator->() const { return &term(); }
  const rdf::Term& operator*() const { return term(); }

 private:
  Value() = default;
  const rdf::Term* borrowed_ = nullptr;
  rdf::Term owned_;
};

}  // namespace quarn::sparql
