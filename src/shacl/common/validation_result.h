#pragma once
// ValidationResult: one result of a validation, the same record in both engines; `Term` is how
// an engine names a term (a store TermId in the native engine, a model LocalTermId in the
// adapted one). Its fields are the properties of an sh:ValidationResult.
#include <optional>
#include <vector>

namespace quarn::shacl {

template <class Term>
struct ValidationResult {
  Term focus_node{};
  Term source_shape{};
  Term source_constraint_component{};
  Term result_severity{};
  std::optional<Term> result_path;
  std::optional<Term> value;
  std::optional<Term> source_constraint;
  std::vector<Term> result_messages;
  std::vector<ValidationResult> details;
};

// The message list a ResultList (shacl/common/result_list.h) overrides with an annotation's.
template <class Term>
std::vector<Term>& result_messages(ValidationResult<Term>& result) {
  return result.result_messages;
}

}  // namespace quarn::shacl
