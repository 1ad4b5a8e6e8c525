/*
 * Runs in two phases: the WHERE solutions are turned into two buffers of concrete quads, then the
 * buffers are replayed against the store. Since evaluation finishes before any write, no solution
 * can see the effect of this operation's own deletes or inserts. The first error ends the work.
 */
#include "engine/update/delete_insert.h"

#include "engine/extensions/new_evaluator.h"
#include "engine/view/query_view.h"
#include "engine/write/checked_writes.h"
#include "engine/write/quad_buffer.h"
#include "sparql/eval/evaluator.h"
#include "sparql/eval/template_instantiation.h"
#include "util/error.h"

namespace quarn::engine {
namespace {

struct Instantiated {
  QuadBuffer deletes;
  QuadBuffer inserts;
};

// Evaluates the WHERE clause and instantiates both template lists for every solution, in
// the order the evaluator produces them; nothing is written yet.
std::expected<Instantiated, RequestError> instantiate_all(const store::Storage& storage,
                                                          const AccessContext& context,
                                                          const sparql::DeleteInsertOperation& op,
                                                          const std::optional<std::string>& base_iri) {
  // The view lives only in this function; the quads it leads to leave in the buffers, so no read
  // through it overlaps the writes.
  QueryView view(storage, context.compiled);
  sparql::EvaluatorConfig config = new_evaluator();
  config.cancel = context.cancel;
  auto results = sparql::evaluate_where(op.pattern, op.variables, op.dataset, base_iri, view, config);
  if (!results) return std::unexpected(RequestError::evaluation(std::move(results.error())));
  Instantiated out;
  sparql::TemplateInstantiator templates(op.variables);
  util::CancelCheck cancel(context.cancel);
  // An empty result ends the loop, while a present one may still carry an error that evaluation
  // met partway; that error discards everything buffered so far.
  while (auto solution = results->solutions->next()) {
    if (!*solution) return std::unexpected(RequestError::evaluation(std::move(solution->error())));
    if (cancel.step()) return std::unexpected(RequestError::interrupted());
    templates.begin_solution();
    for (const sparql::QuadPattern& t : op.delete_templates) {
      // A template that yields no quad for this solution is skipped alone; the solution's other
      // templates still count.
      if (auto quad = templates.instantiate(t, **solution, /*blank_graphs=*/true)) {
        out.deletes.push_back(*quad);
      }
    }
    for (const sparql::QuadPattern& t : op.insert_templates) {
      if (auto quad = templates.instantiate(t, **solution, /*blank_graphs=*/false)) {
        out.inserts.push_back(*quad);
      }
    }
  }
  return out;
}

}  // namespace

std::expected<void, RequestError> apply_delete_insert(store::Storage& storage,
                                                      AccessContext& context,
                                                      const sparql::DeleteInsertOperation& op,
                                                      const std::optional<std::string>& base_iri,
                                                      UpdateSummary& summary) {
  QUARN_TRY(Instantiated quads, instantiate_all(storage, context, op, base_iri));
  util::CancelCheck cancel(context.cancel);
  rdf::Quad quad;
  // Deletes go first, so a quad found in both buffers is present at the end.
  for (QuadBuffer::Reader deletes(quads.deletes); deletes.next(quad);) {
    // Stopping here leaves earlier writes in the open scope; undoing them falls to whoever opened
    // it, as apply_update does with abort_scope.
    if (cancel.step()) return std::unexpected(RequestError::interrupted());
    QUARN_TRY(bool removed, delete_quad_checked(storage, context, quad));
    if (removed) ++summary.deleted;
  }
  for (QuadBuffer::Reader inserts(quads.inserts); inserts.next(quad);) {
    if (cancel.step()) return std::unexpected(RequestError::interrupted());
    QUARN_TRY(bool added, insert_quad_checked(storage, context, quad));
    // Counts only what the write reports as added, so the total can be lower than the number of
    // buffered quads.
    if (added) ++summary.inserted;
  }
  return {};
}

}  // namespace quarn::engine
