// Store.update: one SPARQL update request, applied all-or-nothing under the store's write
// lock with the request's principal and policy deciding every written and removed quad. The
// arguments are converted and copied with the interpreter lock held; the lock is released
// around the whole application, and the dictionary of counts is built after it is taken back.
#include <array>
#include <string>

#include "engine/database/write_requests.h"
#include "python/access_arguments.h"
#include "python/arguments.h"
#include "python/class_support.h"
#include "python/entry.h"
#include "python/interruption.h"
#include "python/store_object.h"
#include "util/error.h"

namespace quarn::python {
namespace {

constexpr std::array<Param, 4> update_params{{
    {"update", ParamKind::PositionalOrKeyword, true},
    {"principal", ParamKind::KeywordOnly},
    {"policy", ParamKind::KeywordOnly},
    {"base_iri", ParamKind::KeywordOnly},
}};

PyResult<PyRef> summary_dict(const engine::UpdateSummary& summary) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return raised();
  const std::pair<const char*, std::uint64_t> entries[] = {
      {"inserted", summary.inserted},
      {"deleted", summary.deleted},
      {"graphsCreated", summary.graphs_created},
      {"graphsDropped", summary.graphs_dropped},
  };
  for (const auto& [key, count] : entries) {
    PyRef value = PyRef::steal(PyLong_FromUnsignedLongLong(count));
    if (!value || PyDict_SetItemString(dict.get(), key, value.get()) < 0) return raised();
  }
  return dict;
}

}  // namespace

PyObject* store_update(PyObject* self, PyObject* args, PyObject* kwargs) {
  return object_entry([&]() -> PyResult<PyRef> {
    QUARN_TRY(auto arguments, match_arguments("update", update_params, args, kwargs));
    QUARN_TRY(std::string_view update, extract_str(arguments[0], "update"));
    QUARN_TRY(auto principal, extract_principal(arguments[1]));
    QUARN_TRY(auto policy, extract_policy(arguments[2]));
    QUARN_TRY(auto base_iri, extract_optional_str(arguments[3], "base_iri"));

    // Owned copies: the engine reads no Python object while the interpreter runs other threads.
    std::string text(update);
    std::optional<std::string> base;
    if (base_iri) base = std::string(*base_iri);
    QUARN_TRY(auto summary, interruptible([&](util::CancelFlag* cancel) {
      return engine::run_update(payload<StoreData>(self).database, text, base,
                                principal ? std::move(*principal) : anonymous_principal(),
                                policy ? std::move(*policy) : engine::Policy{}, cancel);
    }));
    return summary_dict(summary);
  });
}

}  // namespace quarn::python
