/*
 * Turns expressions, patterns, paths, queries and updates into one line of nested prefix forms.
 * Each to_sse overload creates its own Printer, lets it walk the tree depth first and moves the
 * finished string out. The methods return no text; they append to one shared buffer, so the order
 * of calls is the order of the output. Expressions and patterns call each other, because a filter
 * holds an expression and EXISTS holds a pattern. In general the caller of a method writes the
 * space between two items, while the method closes the parentheses it opened.
 */
#include "sparql/algebra/printer.h"

#include "rdf/ntriples.h"
#include "util/overloaded.h"

namespace quarn::sparql {
namespace {

// Holds no state but the buffer, which is never cleared, so a second top-level call on the same
// object would append to the first result. The walk recurses once per nesting level, so stack use
// grows with the depth of the tree.
class Printer {
 public:
  std::string out;

  void term(const rdf::Term& t) { rdf::write_ntriples(out, t); }
  void var(const Variable& v) { out += "?" + v.name; }

  void term_pattern(const TermPattern& t) {
    std::visit(util::Overloaded{[&](const rdf::Term& x) { term(x); }, [&](const Variable& v) { var(v); },
                          [&](const Box<TriplePattern>& tp) {
                            out += "<<( ";
                            triple_parts(*tp);
                            out += " )>>";
                          }},
               t.value);
  }

  // Writes the three positions without any wrapper, because triple and the <<( )>> form each put
  // their own around it.
  void triple_parts(const TriplePattern& t) {
    term_pattern(t.subject);
    out += ' ';
    term_pattern(t.predicate);
    out += ' ';
    term_pattern(t.object);
  }

  void triple(const TriplePattern& t) {
    out += "(triple ";
    triple_parts(t);
    out += ')';
  }

  void vars(const std::vector<Variable>& vs) {
    out += '(';
    for (std::size_t i = 0; i < vs.size(); ++i) {
      // A space goes before every item but the first, so the list has no trailing space and an
      // empty one prints as (). The other indexed loops in this class do the same.
      if (i) out += ' ';
      var(vs[i]);
    }
    out += ')';
  }

  // The kind decides which members are read. Reverse and the repetition kinds need first, Sequence
  // and Alternative need both first and second; these optionals are dereferenced unchecked, so
  // whoever builds the path must have set them. As an example, ^(a/b) prints as (reverse (seq <a>
  // <b>)), with full IRIs in place of a and b.
  void path(const PathExpression& p) {
    using Kind = PathExpression::Kind;
    switch (p.kind) {
      case Kind::Iri: term(rdf::Term::iri(p.iri)); return;
      // Two dereferences: one for the optional, one for the Box inside it.
      case Kind::Reverse: out += "(reverse "; path(**p.first); out += ')'; return;
      case Kind::Sequence: out += "(seq "; path(**p.first); out += ' '; path(**p.second); out += ')'; return;
      case Kind::Alternative: out += "(alt "; path(**p.first); out += ' '; path(**p.second); out += ')'; return;
      case Kind::ZeroOrMore: out += "(path* "; path(**p.first); out += ')'; return;
      case Kind::OneOrMore: out += "(path+ "; path(**p.first); out += ')'; return;
      case Kind::ZeroOrOne: out += "(path? "; path(**p.first); out += ')'; return;
      case Kind::NegatedSet:
        // No space after the word here, since the loop puts one before each IRI; an empty set
        // gives (notoneof).
        out += "(notoneof";
        for (const auto& iri : p.negated.iris) {
          out += ' ';
          term(rdf::Term::iri(iri));
        }
        out += ')';
        return;
    }
  }

  static std::string_view op_name(BinaryOp op) {
    switch (op) {
      case BinaryOp::Or: return "||";
      case BinaryOp::And: return "&&";
      case BinaryOp::Equal: return "=";
      case BinaryOp::NotEqual: return "!=";
      case BinaryOp::Less: return "<";
      case BinaryOp::Greater: return ">";
      case BinaryOp::LessOrEqual: return "<=";
      case BinaryOp::GreaterOrEqual: return ">=";
      case BinaryOp::Add: return "+";
      case BinaryOp::Subtract: return "-";
      case BinaryOp::Multiply: return "*";
      case BinaryOp::Divide: return "/";
    }
    return "?";
  }

  // Shared by built-ins, COALESCE and functions named by an IRI. The space belongs to each
  // argument, so a call without arguments prints as (RAND).
  void call(std::string_view name, const std::vector<Expression>& args) {
    out += '(';
    out += name;
    for (const auto& a : args) {
      out += ' ';
      expression(a);
    }
    out += ')';
  }

  // Dispatches on the kind of node, and needs a handler for every alternative of the variant, so a
  // new expression kind must be added here too. Operators come first and every compound is
  // parenthesized, which makes precedence explicit: ?a + ?b * ?c prints as (+ ?a (* ?b ?c)).
  void expression(const Expression& e) {
    std::visit(
        util::Overloaded{
            [&](const Variable& v) { var(v); },
            [&](const rdf::Term& t) { term(t); },
            [&](const BinaryExpression& b) {
              out += '(';
              out += op_name(b.op);
              out += ' ';
              expression(*b.left);
              out += ' ';
              expression(*b.right);
              out += ')';
            },
            [&](const UnaryExpression& u) {
              // Minus is what remains after the two tests. Plus and minus share their sign with
              // the binary operators; the number of operands tells them apart, (- ?x) against (-
              // ?x ?y).
              out += u.op == UnaryOp::Not ? "(! " : u.op == UnaryOp::Plus ? "(+ " : "(- ";
              expression(*u.operand);
              out += ')';
            },
            [&](const InExpression& in) {
              // The tested value and the list form one flat sequence in which the first item is
              // the tested value: ?x IN (?a, ?b) gives (in ?x ?a ?b).
              out += "(in ";
              expression(*in.left);
              for (const auto& x : in.list) {
                out += ' ';
                expression(x);
              }
              out += ')';
            },
            [&](const BoundExpression& b) {
              out += "(bound ";
              var(b.variable);
              out += ')';
            },
            [&](const IfExpression& i) {
              out += "(if ";
              expression(*i.condition);
              out += ' ';
              expression(*i.then_branch);
              out += ' ';
              expression(*i.else_branch);
              out += ')';
            },
            [&](const CoalesceExpression& c) { call("coalesce", c.arguments); },
            [&](const ExistsExpression& x) {
              out += "(exists ";
              // Goes from expressions back into patterns, which may hold further expressions.
              pattern(*x.pattern);
              out += ')';
            },
            [&](const BuiltInCall& c) { call(builtin_name(c.function), c.arguments); },
            [&](const FunctionCall& f) {
              // The IRI is formatted into a separate string because call takes the name as a view
              // and writes the parenthesis before it; writing straight to out would put the two in
              // the wrong order. The string outlives the call, so the view stays valid.
              std::string name;
              rdf::write_ntriples(name, rdf::Term::iri(f.iri));
              call(name, f.arguments);
            },
        },
        e.node);
  }

  // Lower case, unlike the keywords that builtin_name gives for built-in calls.
  static std::string_view aggregate_name(AggregateFunction f) {
    switch (f) {
      case AggregateFunction::Count: return "count";
      case AggregateFunction::Sum: return "sum";
      case AggregateFunction::Min: return "min";
      case AggregateFunction::Max: return "max";
      case AggregateFunction::Avg: return "avg";
      case AggregateFunction::Sample: return "sample";
      case AggregateFunction::GroupConcat: return "group_concat";
    }
    return "?";
  }

  // The counterpart of expression for graph patterns, again with one handler per alternative.
  // Operators with parameters print these before the inner pattern, so the innermost pattern comes
  // last and the text reads from the outermost operator inwards.
  void pattern(const GraphPattern& g) {
    std::visit(
        util::Overloaded{
            [&](const BgpPattern& p) {
              out += "(bgp";
              for (const auto& t : p.triples) {
                out += ' ';
                triple(t);
              }
              out += ')';
            },
            [&](const PathPattern& p) {
              out += "(path ";
              term_pattern(p.subject);
              out += ' ';
              path(p.path);
              out += ' ';
              term_pattern(p.object);
              out += ')';
            },
            [&](const JoinPattern& p) { binary("join", *p.left, *p.right); },
            [&](const LeftJoinPattern& p) {
              out += "(leftjoin ";
              pattern(*p.left);
              out += ' ';
              pattern(*p.right);
              // The condition comes third and is left out when absent, so a plain OPTIONAL has two
              // operands and no placeholder.
              if (p.condition) {
                out += ' ';
                expression(*p.condition);
              }
              out += ')';
            },
            [&](const FilterPattern& p) {
              out += "(filter ";
              expression(p.condition);
              out += ' ';
              pattern(*p.inner);
              out += ')';
            },
            [&](const UnionPattern& p) { binary("union", *p.left, *p.right); },
            [&](const GraphGraphPattern& p) {
              out += "(graph ";
              term_pattern(p.name);
              out += ' ';
              pattern(*p.inner);
              out += ')';
            },
            [&](const ExtendPattern& p) {
              // The double parentheses are a list holding one (variable expression) pair. Several
              // bindings appear as nested extends, not as a longer list: binding ?z to ?x + ?y
              // starts with (extend ((?z (+ ?x ?y))).
              out += "(extend ((";
              var(p.variable);
              out += ' ';
              expression(p.expression);
              out += ")) ";
              pattern(*p.inner);
              out += ')';
            },
            [&](const MinusPattern& p) { binary("minus", *p.left, *p.right); },
            [&](const ValuesPattern& p) {
              out += "(table ";
              vars(p.variables);
              for (const auto& row : p.rows) {
                out += " (row";
                for (const auto& cell : row) {
                  out += ' ';
                  if (cell) {
                    term(*cell);
                  } else {
                    out += "UNDEF";
                  }
                }
                out += ')';
              }
              out += ')';
            },
            [&](const OrderByPattern& p) {
              out += "(order (";
              for (std::size_t i = 0; i < p.conditions.size(); ++i) {
                if (i) out += ' ';
                const auto& c = p.conditions[i];
                // Only descending conditions get a wrapper; a bare expression means ascending, as
                // in (order (?a (desc ?b)) ...).
                if (c.descending) out += "(desc ";
                expression(c.expression);
                if (c.descending) out += ')';
              }
              out += ") ";
              pattern(*p.inner);
              out += ')';
            },
            [&](const ProjectPattern& p) {
              out += "(project ";
              vars(p.variables);
              out += ' ';
              pattern(*p.inner);
              out += ')';
            },
            [&](const DistinctPattern& p) { unary("distinct", *p.inner); },
            [&](const ReducedPattern& p) { unary("reduced", *p.inner); },
            [&](const SlicePattern& p) {
              // The underscore stands for no limit and differs from a limit of zero, which prints
              // as 0. OFFSET 5 LIMIT 10 starts with (slice 5 10, and OFFSET 5 alone with (slice 5
              // _.
              out += "(slice " + std::to_string(p.start) + ' ' +
                     (p.length ? std::to_string(*p.length) : std::string("_")) + ' ';
              pattern(*p.inner);
              out += ')';
            },
            [&](const GroupPattern& p) {
              // Prints two lists, the keys and then the aggregates, and both parentheses appear
              // even when a list is empty, which keeps their positions fixed. COUNT(*) without
              // keys, bound to ?v, starts with (group () ((?v (count *))).
              out += "(group (";
              for (std::size_t i = 0; i < p.keys.size(); ++i) {
                if (i) out += ' ';
                expression(p.keys[i]);
              }
              out += ") (";
              for (std::size_t i = 0; i < p.aggregates.size(); ++i) {
                const auto& a = p.aggregates[i];
                if (i) out += ' ';
                out += '(';
                var(a.variable);
                out += " (";
                out += aggregate_name(a.function);
                if (a.distinct) out += " distinct";
                if (a.argument) {
                  out += ' ';
                  expression(*a.argument);
                } else {
                  // The star depends only on the missing argument, not on the function, and
                  // follows distinct when that is set: (count distinct *).
                  out += " *";
                }
                // The separator is printed even when it is the default single space. Writing it as
                // a literal puts it in quotes, so blanks in it stay visible.
                if (a.function == AggregateFunction::GroupConcat) {
                  out += ' ';
                  term(rdf::Term::literal(a.separator));
                }
                out += "))";
              }
              out += ") ";
              pattern(*p.inner);
              out += ')';
            },
            [&](const ServicePattern& p) {
              out += p.silent ? "(service silent " : "(service ";
              term_pattern(p.name);
              out += ' ';
              pattern(*p.inner);
              out += ')';
            },
        },
        g.node);
  }

  // Operand order is kept as stored, which matters for minus, where swapping the sides changes the
  // meaning. The left join does not come through here because of its optional condition.
  void binary(std::string_view name, const GraphPattern& l, const GraphPattern& r) {
    out += '(';
    out += name;
    out += ' ';
    pattern(l);
    out += ' ';
    pattern(r);
    out += ')';
  }

  void unary(std::string_view name, const GraphPattern& inner) {
    out += '(';
    out += name;
    out += ' ';
    pattern(inner);
    out += ')';
  }

  // For templates, whose positions may be variables. The bare word default cannot be mistaken for
  // a graph name, since an IRI is printed in angle brackets and a variable with a question mark.
  void quad(const QuadPattern& q) {
    out += "(quad ";
    if (q.graph) {
      term_pattern(*q.graph);
    } else {
      out += "default";
    }
    out += ' ';
    term_pattern(q.subject);
    out += ' ';
    term_pattern(q.predicate);
    out += ' ';
    term_pattern(q.object);
    out += ')';
  }

  // The data forms hold finished terms instead of patterns, hence the separate loop; the text of
  // each quad has the same layout as in quad.
  void ground_quads(std::string_view name, const std::vector<rdf::Quad>& quads) {
    out += '(';
    out += name;
    for (const auto& q : quads) {
      out += " (quad ";
      if (q.graph_name) {
        term(*q.graph_name);
      } else {
        out += "default";
      }
      out += ' ';
      term(q.subject);
      out += ' ';
      term(q.predicate);
      out += ' ';
      term(q.object);
      out += ')';
    }
    out += ')';
  }

  void iri_list(const std::vector<std::string>& iris) {
    out += '(';
    for (std::size_t i = 0; i < iris.size(); ++i) {
      if (i) out += ' ';
      term(rdf::Term::iri(iris[i]));
    }
    out += ')';
  }

  // Ends with a space of its own, unlike most methods here, so that callers can call it
  // conditionally and go straight on with the next item.
  void dataset(const QueryDataset& d) {
    out += "(dataset ";
    iri_list(d.default_graphs);
    out += ' ';
    if (d.named_graphs) {
      iri_list(*d.named_graphs);
    } else {
      out += "all";
    }
    out += ") ";
  }

  // The iri member is read only for the Graph kind; the other kinds print a bare word.
  void target(const GraphTarget& t) {
    switch (t.kind) {
      case GraphTarget::Kind::Graph: term(rdf::Term::iri(t.iri)); break;
      case GraphTarget::Kind::Default: out += "default"; break;
      case GraphTarget::Kind::Named: out += "named"; break;
      case GraphTarget::Kind::All: out += "all"; break;
    }
  }

  // Here the operation is itself the variant, with no node member around it.
  void operation(const UpdateOperation& op) {
    std::visit(util::Overloaded{
                   [&](const InsertDataOperation& o) { ground_quads("insert-data", o.quads); },
                   [&](const DeleteDataOperation& o) { ground_quads("delete-data", o.quads); },
                   [&](const DeleteInsertOperation& o) {
                     out += "(modify ";
                     if (o.dataset) dataset(*o.dataset);
                     // Both template groups are printed even when empty, so an update that only
                     // inserts still shows (delete) before its (insert ...) and the pattern is
                     // always the last item.
                     out += "(delete";
                     for (const auto& q : o.delete_templates) {
                       out += ' ';
                       quad(q);
                     }
                     out += ") (insert";
                     for (const auto& q : o.insert_templates) {
                       out += ' ';
                       quad(q);
                     }
                     out += ") ";
                     pattern(o.pattern);
                     out += ')';
                   },
                   [&](const LoadOperation& o) {
                     out += o.silent ? "(load silent " : "(load ";
                     term(rdf::Term::iri(o.source));
                     if (o.destination) {
                       out += ' ';
                       term(rdf::Term::iri(*o.destination));
                     }
                     out += ')';
                   },
                   [&](const ClearOperation& o) {
                     out += o.silent ? "(clear silent " : "(clear ";
                     target(o.target);
                     out += ')';
                   },
                   [&](const CreateOperation& o) {
                     out += o.silent ? "(create silent " : "(create ";
                     term(rdf::Term::iri(o.graph));
                     out += ')';
                   },
                   [&](const DropOperation& o) {
                     out += o.silent ? "(drop silent " : "(drop ";
                     target(o.target);
                     out += ')';
                   },
               },
               op);
  }
};

}  // namespace

std::string to_sse(const Expression& expression) {
  Printer p;
  p.expression(expression);
  // out is a member of the local Printer, so a plain return would copy the string; the move avoids
  // that, and the emptied Printer is destroyed right after. The other overloads end the same way.
  return std::move(p.out);
}

std::string to_sse(const GraphPattern& pattern) {
  Printer p;
  p.pattern(pattern);
  return std::move(p.out);
}

std::string to_sse(const PathExpression& path) {
  Printer p;
  p.path(path);
  return std::move(p.out);
}

std::string to_sse(const TermPattern& term) {
  Printer p;
  p.term_pattern(term);
  return std::move(p.out);
}

// Writes the opening word of the form, then the optional dataset, then the part that belongs to
// that form, then the pattern. The base IRI and the variable table are not part of the output.
std::string to_sse(const Query& query) {
  Printer p;
  // Each case opens a parenthesis that the last append of this function closes, so a new query
  // form needs a case here to keep the text balanced.
  switch (query.form) {
    case QueryForm::Select: p.out += "(select "; break;
    case QueryForm::Construct: p.out += "(construct "; break;
    case QueryForm::Describe: p.out += "(describe "; break;
    case QueryForm::Ask: p.out += "(ask "; break;
  }
  if (query.dataset) p.dataset(*query.dataset);
  // Tests the form, not whether the template has triples, so a CONSTRUCT with an empty template
  // still prints (template).
  if (query.form == QueryForm::Construct) {
    p.out += "(template";
    for (const auto& t : query.construct_template) {
      p.out += ' ';
      p.triple(t);
    }
    p.out += ") ";
  }
  // As with the template, the list appears for this form even when empty, then as (), and its
  // trailing space separates it from the pattern.
  if (query.form == QueryForm::Describe) {
    p.out += '(';
    for (std::size_t i = 0; i < query.describe_targets.size(); ++i) {
      if (i) p.out += ' ';
      p.term_pattern(query.describe_targets[i]);
    }
    p.out += ") ";
  }
  p.pattern(query.pattern);
  p.out += ')';
  return std::move(p.out);
}

// Operations keep their order, since an update runs them in sequence; an update without operations
// prints as (update).
std::string to_sse(const Update& update) {
  Printer p;
  p.out += "(update";
  for (const auto& op : update.operations) {
    p.out += ' ';
    p.operation(op);
  }
  p.out += ')';
  return std::move(p.out);
}

}  // namespace quarn::sparql
