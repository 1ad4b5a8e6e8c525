// Store.query: one SPARQL query, answered as the request's principal may see it. The arguments
// are converted and the principal and policy copied with the interpreter lock held; then the
// interpreter lock is released, the store's read lock taken, the policy compiled, the query
// evaluated and its whole answer pulled; the read lock is released, the interpreter lock taken
// back, and only then are Python objects built.
#include <array>
#include <string>
#include <variant>
#include <vector>

#include "engine/policy/access_context.h"
#include "engine/query/execute_query.h"
#include "engine/view/query_view.h"
#include "python/access_arguments.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/entry.h"
#include "python/gil.h"
#include "python/query_solution.h"
#include "python/store_object.h"
#include "python/text.h"
#include "rdf/ntriples.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr std::array<Param, 4> query_params{{
    {"query", ParamKind::PositionalOrKeyword, true},
    {"principal", ParamKind::KeywordOnly},
    {"policy", ParamKind::KeywordOnly},
    {"base_iri", ParamKind::KeywordOnly},
}};

// A whole answer, collected under the read lock.
struct SelectAnswer {
  Variables variables;
  std::vector<Row> rows;
};
using Answer = std::variant<SelectAnswer, bool, std::vector<std::string>>;

// "s p o" in N-Triples, without a final full stop.
std::string triple_text(const rdf::Triple& triple) {
  std::string text;
  rdf::write_ntriples(text, triple.subject);
  text += ' ';
  rdf::write_ntriples(text, triple.predicate);
  text += ' ';
  rdf::write_ntriples(text, triple.object);
  return text;
}

// Pulls every item of a lazy sequence; the first error item ends the pulling and the answer.
template <class Item, class Store>
std::expected<void, PendingError> pull_all(sparql::ResultStream<Item>& stream, Store&& store) {
  while (auto item = stream.next()) {
    if (!*item) return std::unexpected(eval_error_to_py(item->error()));
    store(std::move(**item));
  }
  return {};
}

std::expected<Answer, PendingError> collect(engine::QueryOutcome outcome) {
  if (auto* boolean = std::get_if<engine::QueryOutcome::Boolean>(&outcome.value)) {
    return boolean->value;
  }
  if (auto* graph = std::get_if<engine::QueryOutcome::Graph>(&outcome.value)) {
    std::vector<std::string> triples;
    QUARN_CHECK(pull_all(*graph->triples, [&](rdf::Triple triple) {
      triples.push_back(triple_text(triple));
    }));
    return triples;
  }
  auto& solutions = std::get<engine::QueryOutcome::Solutions>(outcome.value);
  SelectAnswer answer{solutions.variables, {}};
  QUARN_CHECK(pull_all(*solutions.rows, [&](sparql::Solution solution) {
    answer.rows.push_back(std::move(solution));
  }));
  return answer;
}

// Runs the query against the store under its read lock. Touches no Python object.
std::expected<Answer, PendingError> answer_query(const SharedStorage& shared,
                                                 std::string_view query,
                                                 std::optional<std::string_view> base_iri,
                                                 engine::Principal principal,
                                                 engine::Policy policy) {
  return shared.with_read([&](const store::Storage& storage) -> std::expected<Answer, PendingError> {
    auto context =
        engine::AccessContext::prepare(storage, std::move(principal), std::move(policy));
    if (!context) {
      return std::unexpected(PendingError(ErrorClass::PolicyError, context.error().to_string()));
    }
    engine::QueryView view(storage, context->compiled);
    auto outcome = engine::execute_query(view, query, base_iri);
    if (!outcome) return std::unexpected(engine_error_to_py(outcome.error()));
    // The outcome reads through the view, so it is consumed before the view goes.
    return collect(std::move(*outcome));
  });
}

PyResult<PyRef> to_python(Answer answer) {
  if (auto* boolean = std::get_if<bool>(&answer)) return PyRef::borrow(*boolean ? Py_True : Py_False);
  if (auto* triples = std::get_if<std::vector<std::string>>(&answer)) {
    return new_str_list(*triples);
  }
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return raised();
  auto& select = std::get<SelectAnswer>(answer);
  for (Row& row : select.rows) {
    QUARN_TRY(PyRef solution, new_query_solution(std::move(row), select.variables));
    if (PyList_Append(list.get(), solution.get()) < 0) return raised();
  }
  return list;
}

}  // namespace

PyObject* store_query(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("query", query_params, args, kwargs));
    QUARN_TRY(std::string_view query, extract_str(arguments[0], "query"));
    QUARN_TRY(auto principal, extract_principal(arguments[1]));
    QUARN_TRY(auto policy, extract_policy(arguments[2]));
    QUARN_TRY(auto base_iri, extract_optional_str(arguments[3], "base_iri"));

    // The query text and base IRI stay borrowed from the argument strings, which the call
    // keeps alive while the interpreter lock is released.
    std::expected<Answer, PendingError> answer = [&] {
      ReleasedGil released;
      return answer_query(payload<StoreData>(self).storage, query, base_iri,
                          principal ? std::move(*principal) : anonymous_principal(),
                          policy ? std::move(*policy) : engine::Policy{});
    }();
    if (!answer) return answer.error().raise_unexpected();
    return to_python(std::move(*answer));
  });
}

}  // namespace quarn::python
