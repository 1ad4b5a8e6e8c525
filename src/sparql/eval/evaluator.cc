/*
 * Evaluates a parsed query against a dataset and hands the results back as lazy streams. Each
 * evaluation first builds a run, which copies the query and configuration, narrows the dataset if
 * the query has a dataset clause, interns the pre-bound variables, optionally rewrites the pattern
 * and then builds the operator tree. The streams own that run and pull one row of ids at a time
 * from it, decoding ids to terms only for what they return; after an error or the end they yield
 * nothing more. Expressions can also be evaluated alone, over an empty in-memory dataset, which is
 * how the optimizer gets its constants.
 */
#include "sparql/eval/evaluator.h"

#include "rdf/iri.h"
#include "sparql/algebra/walk.h"
#include "sparql/eval/builder.h"
#include "sparql/eval/expression.h"
#include "sparql/eval/scoped_dataset.h"
#include "sparql/eval/template_instantiation.h"
#include "sparql/memory_dataset.h"
#include "sparql/optimizer/optimizer.h"
#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::sparql {

namespace {

// Everything one query evaluation holds, the configuration included (copied, so that the
// caller need not keep its own alive); the result streams own it.
struct Run {
  // The context is given the member config, not the caller's, and keeps a reference to it. A run
  // must therefore stay at one address, which is why it is held by pointer.
  Run(const Query& q, Dataset& data, const EvaluatorConfig& configuration,
      std::optional<rdf::BaseIri> base)
      : query(q), config(configuration), ctx(data, config, std::move(base)) {}
  Query query;
  // Member order matters: members are destroyed from last to first, so the operators in root go
  // before the context they use, and the context before this dataset and the configuration it
  // refers to.
  std::unique_ptr<ScopedDataset> scoped;
  EvaluatorConfig config;
  EvalContext ctx;
  SourcePtr root;
  Row row;

  // The next row as ids; false at the end.
  std::expected<bool, EvalError> pull() {
    // No expression is being evaluated between two rows, so the cache may be emptied here. Term
    // pointers taken for the previous row must not be used after this call.
    ctx.terms.trim();
    return root->next(row);
  }
};

// Looks through the solution modifiers wrapped around a projection, so a slice over a distinct
// over a projection yields that projection. Returns null as soon as another kind of pattern is
// met.
const ProjectPattern* find_projection(const GraphPattern& p) {
  if (auto* x = std::get_if<ProjectPattern>(&p.node)) return x;
  if (auto* x = std::get_if<SlicePattern>(&p.node)) return find_projection(*x->inner);
  if (auto* x = std::get_if<DistinctPattern>(&p.node)) return find_projection(*x->inner);
  if (auto* x = std::get_if<ReducedPattern>(&p.node)) return find_projection(*x->inner);
  if (auto* x = std::get_if<OrderByPattern>(&p.node)) return find_projection(*x->inner);
  return nullptr;
}

// Decodes the chosen slots of each row, in the order of slots, into one solution. An unbound slot
// becomes an empty entry, so positions keep matching the result's variable list.
class SolutionStream final : public ResultStream<Solution> {
 public:
  SolutionStream(std::unique_ptr<Run> run, std::vector<std::size_t> slots)
      : run_(std::move(run)), slots_(std::move(slots)) {}

  std::optional<std::expected<Solution, EvalError>> next() override {
    if (done_) return std::nullopt;
    auto more = run_->pull();
    if (!more || !*more) {
      done_ = true;
      if (!more) return std::unexpected(std::move(more.error()));
      return std::nullopt;
    }
    Solution s;
    s.reserve(slots_.size());
    for (std::size_t slot : slots_) {
      Id id = run_->row[slot];
      if (id == UNBOUND) {
        s.emplace_back();
        continue;
      }
      auto term = run_->ctx.terms.get(id);
      if (!term) {
        done_ = true;
        return std::unexpected(std::move(term.error()));
      }
      // The term is copied because the cached entry may be reused once the next pull trims the
      // cache.
      s.emplace_back((*term)->term);
    }
    return s;
  }

 private:
  std::unique_ptr<Run> run_;
  std::vector<std::size_t> slots_;
  bool done_ = false;
};

// CONSTRUCT: the template instantiated per solution, with fresh blank nodes per solution;
// triples with an unbound variable or a term not allowed in its position are left out.
// Only the variables the template uses are decoded.
class ConstructStream final : public ResultStream<rdf::Triple> {
 public:
  // run_ is declared before instantiator_ and so is already set when the variable table is read
  // from it. The solution has a place for every variable of the query, since slots index the whole
  // table.
  explicit ConstructStream(std::unique_ptr<Run> run)
      : run_(std::move(run)), instantiator_(run_->query.variables) {
    for (const TriplePattern& t : run_->query.construct_template) {
      template_.push_back(QuadPattern{t.subject, t.predicate, t.object, std::nullopt});
      collect_slots(t);
    }
    solution_.resize(run_->query.variables.size());
  }

  std::optional<std::expected<rdf::Triple, EvalError>> next() override {
    while (!done_) {
      // Triples of the current solution are handed out before another row is pulled. A solution
      // that yields none leaves out_ empty, and the loop goes on to the next row.
      if (pending_ < out_.size()) return std::move(out_[pending_++]);
      out_.clear();
      pending_ = 0;
      auto more = run_->pull();
      if (!more || !*more) {
        done_ = true;
        if (!more) return std::unexpected(std::move(more.error()));
        return std::nullopt;
      }
      if (auto decoded = decode(); !decoded) {
        done_ = true;
        return std::unexpected(std::move(decoded.error()));
      }
      instantiator_.begin_solution();
      for (const QuadPattern& q : template_)
        if (auto quad = instantiator_.instantiate(q, solution_, false))
          out_.push_back(rdf::Triple{std::move(quad->subject), std::move(quad->predicate), std::move(quad->object)});
    }
    return std::nullopt;
  }

 private:
  void collect_slots(const TriplePattern& t) {
    for (const TermPattern* p : {&t.subject, &t.predicate, &t.object}) {
      if (p->is_variable()) {
        if (auto slot = run_->query.variables.find(p->variable().name)) slots_.push_back(*slot);
      } else if (p->is_triple_pattern()) {
        // Variables inside a quoted triple pattern, at any depth, have to be decoded too.
        collect_slots(p->triple_pattern());
      }
    }
  }

  std::expected<void, EvalError> decode() {
    for (std::size_t slot : slots_) {
      Id id = run_->row[slot];
      if (id == UNBOUND) {
        // solution_ is reused from row to row, so without the reset the term of an earlier row
        // would show up here.
        solution_[slot].reset();
        continue;
      }
      QUARN_TRY(const CachedTerm* t, run_->ctx.terms.get(id));
      solution_[slot] = t->term;
    }
    return {};
  }

  std::unique_ptr<Run> run_;
  TemplateInstantiator instantiator_;
  std::vector<QuadPattern> template_;
  std::vector<std::size_t> slots_;
  Solution solution_;
  std::vector<rdf::Triple> out_;
  std::size_t pending_ = 0;
  bool done_ = false;
};

// DESCRIBE: for each described resource (once), the default-graph triples it is the
// subject of.
class DescribeStream final : public ResultStream<rdf::Triple> {
 public:
  explicit DescribeStream(std::unique_ptr<Run> run) : run_(std::move(run)) {}

  // Each turn of the loop does the first thing possible: yield a triple from the open scan, open a
  // scan for a queued resource, or refill the queue from the next solution. A resource without
  // triples ends its scan at once and the loop moves on.
  std::optional<std::expected<rdf::Triple, EvalError>> next() override {
    while (!done_) {
      if (scan_) {
        // Counted here because this scan is read directly from the dataset, not through the
        // operators.
        if (auto stepped = run_->ctx.step(); !stepped) return fail(std::move(stepped.error()));
        std::optional<QuadItem> item = scan_->next();
        if (item) {
          if (!*item) return fail(EvalError{std::move(item->error().message)});
          auto triple = decode(**item);
          if (!triple) return fail(std::move(triple.error()));
          return std::move(*triple);
        }
        scan_.reset();
      }
      if (queue_.empty()) {
        auto more = fill_queue();
        if (!more) return fail(std::move(more.error()));
        if (!*more) {
          done_ = true;
          return std::nullopt;
        }
        continue;
      }
      // Taken from the back, so the resource queued last is described first.
      Id id = queue_.back();
      queue_.pop_back();
      scan_ = run_->ctx.dataset.quads_for_pattern(id, std::nullopt, std::nullopt,
                                                  GraphSelector::default_graph());
    }
    return std::nullopt;
  }

 private:
  std::optional<std::expected<rdf::Triple, EvalError>> fail(EvalError e) {
    done_ = true;
    return std::unexpected(std::move(e));
  }

  std::expected<rdf::Triple, EvalError> decode(const EncodedQuad& q) {
    QUARN_TRY(const CachedTerm* s, run_->ctx.terms.get(q.subject));
    rdf::Term subject = s->term;
    QUARN_TRY(const CachedTerm* p, run_->ctx.terms.get(q.predicate));
    rdf::Term predicate = p->term;
    QUARN_TRY(const CachedTerm* o, run_->ctx.terms.get(q.object));
    return rdf::Triple{std::move(subject), std::move(predicate), o->term};
  }

  // Adds the resources of the next solution; false when the solutions are exhausted.
  std::expected<bool, EvalError> fill_queue() {
    // Resources named in the query itself are queued once, before any row is pulled. For a
    // constant and a variable target, the constant is described first and the first solution is
    // read only when the queue is empty again.
    if (!started_) {
      started_ = true;
      for (const TermPattern& t : run_->query.describe_targets) {
        if (t.is_term()) {
          QUARN_TRY(Id id, run_->ctx.terms.intern(t.term()));
          enqueue(id);
        }
      }
      if (!queue_.empty()) return true;
    }
    QUARN_TRY(bool more, run_->pull());
    if (!more) return false;
    for (const TermPattern& t : run_->query.describe_targets) {
      if (!t.is_variable()) continue;
      auto slot = run_->query.variables.find(t.variable().name);
      if (slot && run_->row[*slot] != UNBOUND) enqueue(run_->row[*slot]);
    }
    // True does not promise a filled queue: the variables may be unbound or their resources
    // already described. The caller then simply asks again.
    return true;
  }

  // described_ is never cleared, so a resource reached through several solutions is queued only
  // for the first.
  void enqueue(Id id) {
    if (described_.insert(id).second) queue_.push_back(id);
  }

  std::unique_ptr<Run> run_;
  std::unique_ptr<QuadIterator> scan_;
  std::vector<Id> queue_;
  util::HashSet<Id> described_;
  bool started_ = false;
  bool done_ = false;
};

// Keeps the order of first appearance and drops repeats: a list naming graphs A, B, A gives two
// ids.
std::expected<std::vector<Id>, EvalError> intern_all(Dataset& data, const std::vector<std::string>& iris) {
  std::vector<Id> out;
  for (const std::string& iri : iris) {
    auto id = data.internalize(rdf::Term::iri(iri));
    if (!id) return std::unexpected(EvalError{std::move(id.error().message)});
    if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
  }
  return out;
}

// A dataset clause without a named-graph list keeps every named graph of the dataset.
std::expected<std::vector<Id>, EvalError> scoped_all_named(Dataset& data) {
  auto graphs = data.named_graphs();
  if (!graphs) return std::unexpected(EvalError{std::move(graphs.error().message)});
  return std::move(*graphs);
}

// Parses the base, applies the dataset clause and builds the operators.
std::expected<std::unique_ptr<Run>, EvalError> start_run(const Query& query, Dataset& dataset,
                                                         const EvaluatorConfig& config,
                                                         std::span<const FixedBinding> fixed_bindings = {}) {
  std::optional<rdf::BaseIri> base;
  if (query.base_iri) {
    auto parsed = rdf::BaseIri::parse(*query.base_iri);
    if (parsed) base = std::move(*parsed);
  }
  Dataset* data = &dataset;
  std::unique_ptr<ScopedDataset> scoped;
  if (query.dataset) {
    QUARN_TRY(std::vector<Id> defaults, intern_all(dataset, query.dataset->default_graphs));
    std::vector<Id> named;
    if (query.dataset->named_graphs) {
      QUARN_TRY(named, intern_all(dataset, *query.dataset->named_graphs));
    } else {
      QUARN_TRY(named, scoped_all_named(dataset));
    }
    // The clause's graph ids are interned in the underlying dataset, which this one wraps; from
    // here on the evaluation sees only the wrapper.
    scoped = std::make_unique<ScopedDataset>(dataset, std::move(defaults), std::move(named));
    data = scoped.get();
  }
  auto run = std::make_unique<Run>(query, *data, config, std::move(base));
  // Moving the pointer leaves the dataset where it is, so the reference the context already took
  // stays valid.
  run->scoped = std::move(scoped);
  run->row.assign(run->query.variables.size(), UNBOUND);
  Row fixed;
  util::HashMap<std::string, Id> fixed_ids;  // for the join order's counts
  // Builds one row of ids by slot. A binding for a variable the query does not mention is skipped,
  // and of two bindings for one variable the first counts. With no usable binding the row stays
  // empty, which BuildEnv reads as none.
  for (const FixedBinding& b : fixed_bindings) {
    auto slot = run->query.variables.find(b.variable);
    if (!slot) continue;
    if (fixed.empty()) fixed.assign(run->query.variables.size(), UNBOUND);
    if (fixed[*slot] != UNBOUND) continue;
    QUARN_TRY(fixed[*slot], run->ctx.terms.intern(b.term));
    fixed_ids.emplace(b.variable, fixed[*slot]);
  }
  install_exists(run->ctx, run->query.variables, fixed);
  // The rewrite has to come before build_operators, which works from the pattern stored in the
  // run. The caller's query is not touched, as the run has its own copy.
  if (run->config.optimize)
    run->query.pattern =
        optimize(run->query.pattern, constant_evaluator(run->config), dataset_counts(run->ctx.dataset, std::move(fixed_ids)));
  // The same row serves as seed and as fixed: leaves start from it, and sub-selects, MINUS and
  // EXISTS see it as well.
  BuildEnv env{run->ctx, run->query.variables, GraphSelector::default_graph(), fixed, fixed};
  QUARN_TRY(run->root, build_operators(run->query.pattern, env));
  return run;
}

}  // namespace

std::expected<QueryResults, EvalError> evaluate_query(const Query& query, Dataset& dataset,
                                                      const EvaluatorConfig& config) {
  return evaluate_query(query, dataset, config, {});
}

// The dataset is only referred to, so it must outlive any stream in the results, whereas the query
// and configuration are copied.
std::expected<QueryResults, EvalError> evaluate_query(const Query& query, Dataset& dataset,
                                                      const EvaluatorConfig& config,
                                                      std::span<const FixedBinding> fixed) {
  QUARN_TRY(std::unique_ptr<Run> run, start_run(query, dataset, config, fixed));
  QueryResults results;
  results.form = query.form;
  switch (query.form) {
    case QueryForm::Select: {
      std::vector<std::size_t> slots;
      // The pattern searched is the run's own, possibly rewritten, and must be read before the run
      // is moved into the stream. Without a projection the variable list is empty and so is each
      // solution.
      if (const ProjectPattern* p = find_projection(run->query.pattern)) {
        for (const Variable& v : p->variables) {
          results.variables.push_back(v.name);
          auto slot = run->query.variables.find(v.name);
          if (!slot) util::invariant_failure("projected variable missing from the variable table: " + v.name);
          slots.push_back(*slot);
        }
      }
      results.solutions = std::make_unique<SolutionStream>(std::move(run), std::move(slots));
      break;
    }
    case QueryForm::Ask: {
      // One row is enough for the answer: true if there is one, false if the operators end at
      // once. No stream is made, so the run is released on return.
      QUARN_TRY(results.boolean, run->pull());
      break;
    }
    case QueryForm::Construct:
      results.triples = std::make_unique<ConstructStream>(std::move(run));
      break;
    case QueryForm::Describe:
      results.triples = std::make_unique<DescribeStream>(std::move(run));
      break;
  }
  return results;
}

// Wraps a bare pattern in a query so that start_run can be reused. Nothing is projected: every
// variable of the table is returned, in table order, so column i is slot i.
std::expected<QueryResults, EvalError> evaluate_where(const GraphPattern& pattern,
                                                      const VariableTable& variables,
                                                      const std::optional<QueryDataset>& using_dataset,
                                                      const std::optional<std::string>& base_iri,
                                                      Dataset& dataset,
                                                      const EvaluatorConfig& config) {
  Query query;
  query.dataset = using_dataset;
  query.base_iri = base_iri;
  query.pattern = pattern;
  query.variables = variables;
  QUARN_TRY(std::unique_ptr<Run> run, start_run(query, dataset, config));
  QueryResults results;
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    results.variables.push_back(variables.name(i));
    slots.push_back(i);
  }
  results.solutions = std::make_unique<SolutionStream>(std::move(run), std::move(slots));
  return results;
}

// ---- standalone expressions --------------------------------------------------------------

struct StandaloneExpression::State {
  VariableTable variables;
  EvaluatorConfig config;
  Expression expression;
  PreparedExpression prepared;
};

namespace {

void collect_variables(const Expression& e, VariableTable& vars) {
  if (auto* v = std::get_if<Variable>(&e.node)) vars.add(v->name);
  // The variable of BOUND is held by name in its own node, so it is added separately from plain
  // variable nodes.
  if (auto* b = std::get_if<BoundExpression>(&e.node)) vars.add(b->variable.name);
  for_each_operand(e, [&](const Expression& x) { collect_variables(x, vars); });
}

}  // namespace

std::expected<StandaloneExpression, EvalError> StandaloneExpression::prepare(
    const Expression& expression, const EvaluatorConfig& config) {
  VariableTable vars;
  collect_variables(expression, vars);
  // EXISTS is refused because evaluate makes a context with no EXISTS evaluation installed.
  QUARN_TRY(PreparedExpression prepared,
            PreparedExpression::prepare(expression, vars, config, /*allow_exists=*/false));
  StandaloneExpression out;
  out.state_ = std::make_shared<const State>(State{std::move(vars), config, expression, std::move(prepared)});
  return out;
}

// Each call makes its own dataset and context, so ids, the NOW instant and blank-node labels are
// not shared between calls. Variables without a binding stay unbound, and bindings the expression
// does not use are ignored. An empty optional means an expression error, an unexpected result a
// failure of the evaluation.
std::expected<std::optional<rdf::Term>, EvalError> StandaloneExpression::evaluate(
    const util::HashMap<std::string, rdf::Term>& bindings) const {
  MemoryDataset terms;
  EvalContext ctx(terms, state_->config);
  Row row(state_->variables.size(), UNBOUND);
  for (const auto& [name, term] : bindings) {
    if (auto slot = state_->variables.find(name)) {
      QUARN_TRY(row[*slot], ctx.terms.intern(term));
    }
  }
  QUARN_TRY(std::optional<Value> v, state_->prepared.evaluate(ctx, row));
  if (!v) return std::nullopt;
  return v->term();
}

// The configuration is captured by value, so the returned function may outlive the caller's. A
// refused expression, a failed evaluation and an expression error all give the same empty result.
ConstantEvaluator constant_evaluator(const EvaluatorConfig& config) {
  return [config](const Expression& expression) -> std::optional<rdf::Term> {
    auto prepared = StandaloneExpression::prepare(expression, config);
    if (!prepared) return std::nullopt;
    auto value = prepared->evaluate({});
    if (!value || !*value) return std::nullopt;
    return std::move(**value);
  };
}

}  // namespace quarn::sparql
