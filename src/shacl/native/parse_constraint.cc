// Constraint compilation: the parameters of one shape node, read in a fixed order, become the
// shape's constraints. Malformed values count as absent; storage failures and shapes or paths
// that do not compile end the compilation.
#include <algorithm>

#include "shacl/common/shape_pattern.h"
#include "shacl/native/compile_context.h"
#include "util/error.h"

namespace quarn::shacl::native {
namespace {

// Collects the constraints of one shape node in out_. Each private step reads its parameter
// through every (one constraint or more per value) or first (a single value for the node),
// compiles whatever the value refers to, and only then calls add and fills the new entry through
// last. A reader serves one call of read, which moves out_ away.
class ParameterReader {
 public:
  ParameterReader(CompileContext& ctx, TermId node) : ctx_(ctx), node_(node), v_(ctx.vocab) {}

  ShaclResult<std::vector<Constraint>> read();

 private:
  const store::Storage& storage() const { return *ctx_.shapes.storage; }
  ShaclResult<std::vector<TermId>> every(TermId parameter) const {
    return ctx_.shapes.objects_of(node_, parameter);
  }
  // Where a node repeats such a parameter, only the value scanned first counts.
  ShaclResult<std::optional<TermId>> first(TermId parameter) const {
    return ctx_.shapes.first_object(node_, parameter);
  }
  ShaclResult<bool> is_list(TermId value) const {
    QUARN_TRY(auto head, ctx_.shapes.first_object(value, v_.first));
    return head.has_value();
  }
  ShaclResult<std::vector<TermId>> list(TermId value) const {
    return ctx_.shapes.read_list(value, v_.first, v_.rest, v_.nil);
  }
  // The members of a list value, or the value alone.
  ShaclResult<std::vector<TermId>> members_or_value(TermId value) const {
    QUARN_TRY(bool listed, is_list(value));
    if (listed) return list(value);
    return std::vector<TermId>{value};
  }
  // An absent parameter and a value that is not a true literal both read as false, so callers
  // cannot tell them apart.
  ShaclResult<bool> first_is_true(TermId parameter) const {
    QUARN_TRY(auto value, first(parameter));
    if (!value) return false;
    return is_true_literal(storage(), *value);
  }
  // A count of zero is a value and differs from nullopt, which stands for no usable count.
  ShaclResult<std::optional<std::uint64_t>> first_count(TermId parameter) const {
    QUARN_TRY(auto value, first(parameter));
    if (!value) return std::nullopt;
    return integer_value(storage(), *value);
  }

  // Appending may move the earlier entries, so a reference taken from last must not be kept across
  // another add.
  void add(ConstraintKind kind) { out_.push_back(Constraint{.kind = kind}); }
  // Needs an add before it, since back on an empty vector is undefined.
  Constraint& last() { return out_.back(); }

  ShaclResult<void> term_lists(TermId parameter, ConstraintKind kind);
  ShaclResult<void> node_kind();
  ShaclResult<void> count(TermId parameter, ConstraintKind kind);
  ShaclResult<void> terms(TermId parameter, ConstraintKind kind);
  ShaclResult<void> paths(TermId parameter, ConstraintKind kind);
  ShaclResult<void> patterns();
  ShaclResult<void> language_in();
  ShaclResult<void> flag(TermId parameter, ConstraintKind kind);
  ShaclResult<void> in();
  ShaclResult<void> shapes(TermId parameter, ConstraintKind kind);
  ShaclResult<void> node_by_expression();
  ShaclResult<void> reifier_shape();
  ShaclResult<void> shape_lists(TermId parameter, ConstraintKind kind);
  ShaclResult<void> qualified_value_shapes();
  ShaclResult<std::vector<ShapeIndex>> qualified_siblings();
  ShaclResult<void> closed();

  // This and v_ are references into the caller's context, which must outlive the reader.
  CompileContext& ctx_;
  TermId node_;
  const ShaclVocab& v_;
  // Filled in the order of the steps in read, which is also the order in which the constraints are
  // returned.
  std::vector<Constraint> out_;
};

// The sequence of steps fixes the order of the constraints, so moving a line changes the result.
// Parameters that only modify another one, such as sh:flags, sh:reificationRequired,
// sh:ignoredProperties and the qualified counts, have no step here; the step they modify reads
// them, and alone they give no constraint.
ShaclResult<std::vector<Constraint>> ParameterReader::read() {
  using K = ConstraintKind;
  QUARN_CHECK(term_lists(v_.class_, K::Class));
  QUARN_CHECK(term_lists(v_.datatype, K::Datatype));
  QUARN_CHECK(node_kind());
  QUARN_CHECK(count(v_.minCount, K::MinCount));
  QUARN_CHECK(count(v_.maxCount, K::MaxCount));
  QUARN_CHECK(terms(v_.minInclusive, K::MinInclusive));
  QUARN_CHECK(terms(v_.maxInclusive, K::MaxInclusive));
  QUARN_CHECK(terms(v_.minExclusive, K::MinExclusive));
  QUARN_CHECK(terms(v_.maxExclusive, K::MaxExclusive));
  QUARN_CHECK(terms(v_.hasValue, K::HasValue));
  QUARN_CHECK(paths(v_.lessThan, K::LessThan));
  QUARN_CHECK(paths(v_.lessThanOrEquals, K::LessThanOrEquals));
  QUARN_CHECK(paths(v_.equals, K::Equals));
  QUARN_CHECK(paths(v_.disjoint, K::Disjoint));
  QUARN_CHECK(count(v_.minLength, K::MinLength));
  QUARN_CHECK(count(v_.maxLength, K::MaxLength));
  QUARN_CHECK(patterns());
  QUARN_CHECK(language_in());
  QUARN_CHECK(flag(v_.uniqueLang, K::UniqueLang));
  QUARN_CHECK(in());
  QUARN_CHECK(count(v_.minListLength, K::MinListLength));
  QUARN_CHECK(count(v_.maxListLength, K::MaxListLength));
  QUARN_CHECK(flag(v_.uniqueMembers, K::UniqueMembers));
  QUARN_CHECK(flag(v_.singleLine, K::SingleLine));
  QUARN_CHECK(paths(v_.subsetOf, K::SubsetOf));
  QUARN_CHECK(term_lists(v_.uniqueValuesFor, K::UniqueValuesFor));
  QUARN_CHECK(shapes(v_.not_, K::Not));
  QUARN_CHECK(shapes(v_.memberShape, K::MemberShape));
  QUARN_CHECK(shapes(v_.someValue, K::SomeValue));
  QUARN_CHECK(node_by_expression());
  QUARN_CHECK(terms(v_.rootClass, K::RootClass));
  QUARN_CHECK(reifier_shape());
  QUARN_CHECK(shape_lists(v_.and_, K::And));
  QUARN_CHECK(shape_lists(v_.or_, K::Or));
  QUARN_CHECK(shape_lists(v_.xone, K::Xone));
  QUARN_CHECK(shapes(v_.node, K::Node));
  QUARN_CHECK(shapes(v_.property, K::Property));
  QUARN_CHECK(qualified_value_shapes());
  QUARN_CHECK(closed());
  // out_ is a member, so a plain return would copy it; after the move the reader is spent.
  return std::move(out_);
}

// sh:class, sh:datatype, sh:uniqueValuesFor: one constraint per value, naming the members of a
// list value (none for an empty list) or the value itself.
ShaclResult<void> ParameterReader::term_lists(TermId parameter, ConstraintKind kind) {
  QUARN_TRY(auto values, every(parameter));
  for (TermId value : values) {
    QUARN_TRY(auto members, members_or_value(value));
    if (members.empty()) continue;
    add(kind);
    last().terms = std::move(members);
  }
  return {};
}

// Gives one constraint per value, with the kinds of a list value joined by or. The single value
// sh:BlankNodeOrIRI sets iris and blank_nodes and leaves literals false; a list of sh:IRI and
// sh:Literal sets iris and literals.
ShaclResult<void> ParameterReader::node_kind() {
  QUARN_TRY(auto values, every(v_.nodeKind));
  for (TermId value : values) {
    QUARN_TRY(auto members, members_or_value(value));
    bool iris = false, blank_nodes = false, literals = false, known = false;
    for (TermId m : members) {
      bool i = m == v_.IRI || m == v_.IRIOrLiteral || m == v_.BlankNodeOrIRI;
      bool b = m == v_.BlankNode || m == v_.BlankNodeOrIRI || m == v_.BlankNodeOrLiteral;
      bool l = m == v_.sh_Literal || m == v_.IRIOrLiteral || m == v_.BlankNodeOrLiteral;
      iris |= i;
      blank_nodes |= b;
      literals |= l;
      known |= i || b || l;
    }
    // A value in which no member is a known kind is dropped, since its constraint would have all
    // three flags false. An unknown member beside a known one is simply ignored.
    if (!known) continue;
    add(ConstraintKind::NodeKind);
    last().iris = iris;
    last().blank_nodes = blank_nodes;
    last().literals = literals;
  }
  return {};
}

// The test is on the optional and not on the number, so a maximum of 0 still becomes a constraint.
ShaclResult<void> ParameterReader::count(TermId parameter, ConstraintKind kind) {
  QUARN_TRY(auto n, first_count(parameter));
  if (n) {
    add(kind);
    last().count = *n;
  }
  return {};
}

// The value is kept as a term id without looking at it, so a bound that cannot be compared is not
// noticed here.
ShaclResult<void> ParameterReader::terms(TermId parameter, ConstraintKind kind) {
  QUARN_TRY(auto values, every(parameter));
  for (TermId value : values) {
    add(kind);
    last().term = value;
  }
  return {};
}

// The constraint's index holds a PathIndex here but a ShapeIndex when set by shapes, so a reader
// of the field must look at the kind first.
ShaclResult<void> ParameterReader::paths(TermId parameter, ConstraintKind kind) {
  QUARN_TRY(auto values, every(parameter));
  for (TermId value : values) {
    QUARN_TRY(PathIndex path, parse_path(ctx_, value, 0));
    add(kind);
    last().index = path;
  }
  return {};
}

// Gives one constraint per sh:pattern value. The flags belong to the node and not to a pattern, so
// two patterns on one node are both compiled with the same first sh:flags value.
ShaclResult<void> ParameterReader::patterns() {
  QUARN_TRY(auto values, every(v_.pattern));
  for (TermId value : values) {
    QUARN_TRY(auto text, term_text(storage(), value));
    // A value without text is skipped, whereas text that is no valid pattern ends the compilation
    // below.
    if (!text) continue;
    std::string flags;
    QUARN_TRY(auto flag_value, first(v_.flags));
    if (flag_value) {
      QUARN_TRY(auto flag_text, term_text(storage(), *flag_value));
      // Flags without text count as no flags, and the pattern is still compiled.
      flags = flag_text.value_or("");
    }
    auto regex = compile_shape_pattern(*text, flags, NATIVE_ENGINE);
    if (!regex) {
      return std::unexpected(ShaclError::ill_formed_shapes(
          "sh:pattern " + *text + " does not compile: " + regex.error().text));
    }
    add(ConstraintKind::Pattern);
    // The term id of the pattern is kept beside the regex, because the compiled form alone does
    // not lead back to the value in the shapes graph.
    last().pattern = CompiledPattern{std::move(*regex), value};
  }
  return {};
}

ShaclResult<void> ParameterReader::language_in() {
  QUARN_TRY(auto value, first(v_.languageIn));
  if (!value) return {};
  QUARN_TRY(auto members, list(*value));
  // Added before the members are read, so the constraint exists even if the list is empty or no
  // member has text; its ranges are then empty.
  add(ConstraintKind::LanguageIn);
  for (TermId member : members) {
    QUARN_TRY(auto text, term_text(storage(), member));
    if (text) last().ranges.push_back(std::move(*text));
  }
  return {};
}

// Only a true value leaves a trace: an explicit false gives the same result as no parameter at
// all.
ShaclResult<void> ParameterReader::flag(TermId parameter, ConstraintKind kind) {
  QUARN_TRY(bool set, first_is_true(parameter));
  if (set) add(kind);
  return {};
}

ShaclResult<void> ParameterReader::in() {
  QUARN_TRY(auto value, first(v_.in_));
  if (!value) return {};
  QUARN_TRY(auto members, list(*value));
  // An empty list still gives a constraint, with no terms in it, so it stays distinct from a node
  // without sh:in.
  add(ConstraintKind::In);
  last().terms = std::move(members);
  return {};
}

// The referenced shape is compiled first and the constraint keeps only its index. That compilation
// can lead on to further shapes, and an error in one of them ends this one too.
ShaclResult<void> ParameterReader::shapes(TermId parameter, ConstraintKind kind) {
  QUARN_TRY(auto values, every(parameter));
  for (TermId value : values) {
    QUARN_TRY(ShapeIndex shape, parse_shape(ctx_, value));
    add(kind);
    last().index = shape;
  }
  return {};
}

// Of the forms a node expression takes, only an IRI, taken as the node of a shape; a blank
// node (an expression to evaluate) is refused, not skipped: skipping it would pass every node.
ShaclResult<void> ParameterReader::node_by_expression() {
  QUARN_TRY(auto values, every(v_.nodeByExpression));
  for (TermId value : values) {
    QUARN_TRY(auto term, decode_term(storage(), value));
    if (term && term->is_blank_node()) {
      return std::unexpected(not_implemented("sh:nodeByExpression with a node expression"));
    }
    // Literals and ids for which no term is found are passed over as malformed; blank nodes have
    // already been refused above.
    if (!term || !term->is_iri()) continue;
    QUARN_TRY(ShapeIndex shape, parse_shape(ctx_, value));
    add(ConstraintKind::NodeByExpression);
    // Both the IRI and the index are stored, whereas constraints made by shapes carry the index
    // alone.
    last().term = value;
    last().index = shape;
  }
  return {};
}

ShaclResult<void> ParameterReader::reifier_shape() {
  QUARN_TRY(auto values, every(v_.reifierShape));
  for (TermId value : values) {
    QUARN_TRY(ShapeIndex shape, parse_shape(ctx_, value));
    // The flag is read from the shape node and not from the reifier shape, so every reifier shape
    // of the node gets the same answer.
    QUARN_TRY(bool required, first_is_true(v_.reificationRequired));
    add(ConstraintKind::ReifierShape);
    last().index = shape;
    last().flag = required;
  }
  return {};
}

// Gives one constraint per list, not per member: sh:or (A B) together with sh:or (C D) becomes two
// constraints, one holding A and B, the other C and D. The members keep their list order and their
// repeats, and an empty list gives a constraint without shapes.
ShaclResult<void> ParameterReader::shape_lists(TermId parameter, ConstraintKind kind) {
  QUARN_TRY(auto values, every(parameter));
  for (TermId value : values) {
    QUARN_TRY(auto members, list(value));
    std::vector<ShapeIndex> shapes;
    for (TermId member : members) {
      QUARN_TRY(ShapeIndex shape, parse_shape(ctx_, member));
      shapes.push_back(shape);
    }
    add(kind);
    last().shapes = std::move(shapes);
  }
  return {};
}

// The qualified value shapes of the other property shapes of every shape that has this node as
// a property shape, minus this node's own qualified value shapes (a value shape two siblings
// share must not disqualify the values of either).
ShaclResult<std::vector<ShapeIndex>> ParameterReader::qualified_siblings() {
  std::vector<ShapeIndex> siblings;
  QUARN_TRY(auto parents, ctx_.shapes.subjects_of(v_.property, node_));
  for (TermId parent : parents) {
    QUARN_TRY(auto properties, ctx_.shapes.objects_of(parent, v_.property));
    for (TermId other : properties) {
      // Skips the node itself, which is among the properties of each parent by the way the parents
      // were found.
      if (other == node_) continue;
      QUARN_TRY(auto values, ctx_.shapes.objects_of(other, v_.qualifiedValueShape));
      for (TermId value : values) {
        QUARN_TRY(ShapeIndex shape, parse_shape(ctx_, value));
        siblings.push_back(shape);
      }
    }
  }
  // The same sibling can be reached through several parents, and unique drops only neighbouring
  // repeats, so the sort has to come first: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
  std::sort(siblings.begin(), siblings.end());
  siblings.erase(std::unique(siblings.begin(), siblings.end()), siblings.end());
  return siblings;
}

// Each value shape gives a separate constraint for the minimum and for the maximum. With a minimum
// of 1, a maximum of 3 and value shapes A and B, the result is four constraints: A with 1, A with
// 3, B with 1, B with 3.
ShaclResult<void> ParameterReader::qualified_value_shapes() {
  QUARN_TRY(auto values, every(v_.qualifiedValueShape));
  if (values.empty()) return {};
  QUARN_TRY(auto min, first_count(v_.qualifiedMinCount));
  QUARN_TRY(auto max, first_count(v_.qualifiedMaxCount));
  QUARN_TRY(bool disjoint, first_is_true(v_.qualifiedValueShapesDisjoint));
  std::vector<ShapeIndex> siblings;
  // Without the disjoint flag the siblings stay empty and the neighbouring property shapes are not
  // looked at.
  if (disjoint) {
    QUARN_TRY(siblings, qualified_siblings());
  }
  std::vector<ShapeIndex> own;
  // The value shapes are compiled even when neither count is present, so one that does not compile
  // is still reported although no constraint would use it.
  for (TermId value : values) {
    QUARN_TRY(ShapeIndex shape, parse_shape(ctx_, value));
    own.push_back(shape);
  }
  // Shapes are matched by index: siblings 3, 5, 8 with an own shape 5 leave 3, 8. This relies on
  // parse_shape returning the same index whenever it is given the same node.
  std::erase_if(siblings, [&](ShapeIndex s) {
    return std::find(own.begin(), own.end(), s) != own.end();
  });
  for (ShapeIndex shape : own) {
    if (min) {
      add(ConstraintKind::QualifiedValueShape);
      // The sibling list is copied and not moved, because the later constraints of this loop need
      // it as well.
      last().qualified = QualifiedShape{min, std::nullopt, siblings, shape, disjoint};
    }
    if (max) {
      add(ConstraintKind::QualifiedValueShape);
      last().qualified = QualifiedShape{std::nullopt, max, siblings, shape, disjoint};
    }
  }
  return {};
}

ShaclResult<void> ParameterReader::closed() {
  QUARN_TRY(auto value, first(v_.closed));
  if (!value) return {};
  // sh:ByTypes is a term of its own and no boolean, so it is compared before the value is tried as
  // a true literal.
  bool by_types = *value == v_.ByTypes;
  bool closed = by_types;
  if (!closed) {
    QUARN_TRY(closed, is_true_literal(storage(), *value));
  }
  // Leaving here means sh:ignoredProperties is not read on a shape that is not closed, and a
  // faulty list there goes unreported.
  if (!closed) return {};
  std::vector<TermId> ignored;
  QUARN_TRY(auto ignored_value, first(v_.ignoredProperties));
  if (ignored_value) {
    QUARN_TRY(ignored, list(*ignored_value));
  }
  add(ConstraintKind::Closed);
  // Only the ignored properties are stored; the paths of the node's own property shapes are not
  // added to terms here.
  last().terms = std::move(ignored);
  last().flag = by_types;
  return {};
}

}  // namespace

// Each call builds its own reader, so constraints of a shape compiled in the middle of another do
// not mix with the outer shape's list.
ShaclResult<std::vector<Constraint>> parse_constraint(CompileContext& ctx, TermId node) {
  return ParameterReader(ctx, node).read();
}

}  // namespace quarn::shacl::native
