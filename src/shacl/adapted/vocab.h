/*
 * Gives each vocabulary IRI an id known at compile time, from one list expanded in three ways. The
 * first expansion turns the rows into enumerators, whose values are the ids; the second turns them
 * into the fields of EngineVocab, preset to those values; the third, inside create, interns the
 * IRIs and checks that the table hands out the same numbers. Because the three share the list, one
 * edit to a row changes them together. The ids hold only for a model whose table went through
 * create before anything else was interned in it.
 */
#pragma once
// EngineVocab: the adapted engine's fixed IRIs. They are interned first into an empty model in
// the order of the list below, so each field's LocalTermId is its position there: adding or
// removing an entry renumbers the others consistently, as the ids are derived, not written.
#include <cstddef>

#include "shacl/adapted/model.h"

namespace quarn::shacl::adapted {

// X(field, namespace, local name), in interning order. Field names are the local names; the
// namespace is added where two share one, and a trailing underscore where the local name is a
// C++ keyword. The node kinds sh:IRI .. sh:IRIOrLiteral stay adjacent and in this order: a
// node kind's code is its distance from sh:IRI.
#define QUARN_ADAPTED_VOCAB(X)                                                                   \
  X(NodeShape, SH, "NodeShape") X(PropertyShape, SH, "PropertyShape")                             \
  X(ShapeClass, SH, "ShapeClass") X(property, SH, "property") X(path, SH, "path")                 \
  X(deactivated, SH, "deactivated") X(severity, SH, "severity") X(message, SH, "message")         \
  X(order, SH, "order") X(Violation, SH, "Violation") X(Warning, SH, "Warning")                   \
  X(Info, SH, "Info") X(targetClass, SH, "targetClass") X(targetNode, SH, "targetNode")           \
  X(targetObjectsOf, SH, "targetObjectsOf") X(targetSubjectsOf, SH, "targetSubjectsOf")           \
  X(target, SH, "target") X(targetWhere, SH, "targetWhere") X(inversePath, SH, "inversePath")     \
  X(alternativePath, SH, "alternativePath") X(zeroOrMorePath, SH, "zeroOrMorePath")               \
  X(oneOrMorePath, SH, "oneOrMorePath") X(zeroOrOnePath, SH, "zeroOrOnePath")                     \
  X(class_, SH, "class") X(datatype, SH, "datatype") X(nodeKind, SH, "nodeKind")                  \
  X(IRI, SH, "IRI") X(BlankNode, SH, "BlankNode") X(sh_Literal, SH, "Literal")                    \
  X(BlankNodeOrIRI, SH, "BlankNodeOrIRI") X(BlankNodeOrLiteral, SH, "BlankNodeOrLiteral")         \
  X(IRIOrLiteral, SH, "IRIOrLiteral") X(minCount, SH, "minCount") X(maxCount, SH, "maxCount")     \
  X(minExclusive, SH, "minExclusive") X(minInclusive, SH, "minInclusive")                         \
  X(maxExclusive, SH, "maxExclusive") X(maxInclusive, SH, "maxInclusive")                         \
  X(minLength, SH, "minLength") X(maxLength, SH, "maxLength") X(pattern, SH, "pattern")           \
  X(flags, SH, "flags") X(languageIn, SH, "languageIn") X(uniqueLang, SH, "uniqueLang")           \
  X(singleLine, SH, "singleLine") X(equals, SH, "equals") X(disjoint, SH, "disjoint")             \
  X(lessThan, SH, "lessThan") X(lessThanOrEquals, SH, "lessThanOrEquals") X(not_, SH, "not")      \
  X(and_, SH, "and") X(or_, SH, "or") X(xone, SH, "xone") X(node, SH, "node")                     \
  X(qualifiedValueShape, SH, "qualifiedValueShape")                                               \
  X(qualifiedMinCount, SH, "qualifiedMinCount") X(qualifiedMaxCount, SH, "qualifiedMaxCount")     \
  X(qualifiedValueShapesDisjoint, SH, "qualifiedValueShapesDisjoint") X(closed, SH, "closed")     \
  X(ByTypes, SH, "ByTypes") X(ignoredProperties, SH, "ignoredProperties")                         \
  X(hasValue, SH, "hasValue") X(in_, SH, "in") X(minListLength, SH, "minListLength")              \
  X(maxListLength, SH, "maxListLength") X(memberShape, SH, "memberShape")                         \
  X(uniqueMembers, SH, "uniqueMembers") X(subsetOf, SH, "subsetOf")                               \
  X(uniqueValuesFor, SH, "uniqueValuesFor") X(rootClass, SH, "rootClass")                         \
  X(someValue, SH, "someValue") X(reifierShape, SH, "reifierShape")                               \
  X(reificationRequired, SH, "reificationRequired") X(expression, SH, "expression")               \
  X(nodeByExpression, SH, "nodeByExpression") X(shape, SH, "shape") X(sparql, SH, "sparql")       \
  X(select, SH, "select") X(ask, SH, "ask") X(prefixes, SH, "prefixes")                           \
  X(declare, SH, "declare") X(prefix, SH, "prefix") X(namespace_, SH, "namespace")                \
  X(parameter, SH, "parameter") X(optional, SH, "optional") X(validator, SH, "validator")         \
  X(nodeValidator, SH, "nodeValidator") X(propertyValidator, SH, "propertyValidator")             \
  X(this_, SH, "this") X(nodes, SH, "nodes") X(filterShape, SH, "filterShape")                    \
  X(union_, SH, "union") X(intersection, SH, "intersection")                                      \
  X(ValidationReport, SH, "ValidationReport") X(conforms, SH, "conforms")                         \
  X(sh_result, SH, "result") X(focusNode, SH, "focusNode") X(value, SH, "value")                  \
  X(resultPath, SH, "resultPath") X(resultSeverity, SH, "resultSeverity")                         \
  X(sourceShape, SH, "sourceShape")                                                               \
  X(sourceConstraintComponent, SH, "sourceConstraintComponent")                                   \
  X(AndConstraintComponent, SH, "AndConstraintComponent")                                         \
  X(ClassConstraintComponent, SH, "ClassConstraintComponent")                                     \
  X(ClosedConstraintComponent, SH, "ClosedConstraintComponent")                                   \
  X(DatatypeConstraintComponent, SH, "DatatypeConstraintComponent")                               \
  X(DisjointConstraintComponent, SH, "DisjointConstraintComponent")                               \
  X(EqualsConstraintComponent, SH, "EqualsConstraintComponent")                                   \
  X(ExpressionConstraintComponent, SH, "ExpressionConstraintComponent")                           \
  X(HasValueConstraintComponent, SH, "HasValueConstraintComponent")                               \
  X(InConstraintComponent, SH, "InConstraintComponent")                                           \
  X(LanguageInConstraintComponent, SH, "LanguageInConstraintComponent")                           \
  X(LessThanConstraintComponent, SH, "LessThanConstraintComponent")                               \
  X(LessThanOrEqualsConstraintComponent, SH, "LessThanOrEqualsConstraintComponent")               \
  X(MaxCountConstraintComponent, SH, "MaxCountConstraintComponent")                               \
  X(MaxExclusiveConstraintComponent, SH, "MaxExclusiveConstraintComponent")                       \
  X(MaxInclusiveConstraintComponent, SH, "MaxInclusiveConstraintComponent")                       \
  X(MaxLengthConstraintComponent, SH, "MaxLengthConstraintComponent")                             \
  X(MaxListLengthConstraintComponent, SH, "MaxListLengthConstraintComponent")                     \
  X(MemberShapeConstraintComponent, SH, "MemberShapeConstraintComponent")                         \
  X(MinCountConstraintComponent, SH, "MinCountConstraintComponent")                               \
  X(MinExclusiveConstraintComponent, SH, "MinExclusiveConstraintComponent")                       \
  X(MinInclusiveConstraintComponent, SH, "MinInclusiveConstraintComponent")                       \
  X(MinLengthConstraintComponent, SH, "MinLengthConstraintComponent")                             \
  X(MinListLengthConstraintComponent, SH, "MinListLengthConstraintComponent")                     \
  X(NodeConstraintComponent, SH, "NodeConstraintComponent")                                       \
  X(NodeByExpressionConstraintComponent, SH, "NodeByExpressionConstraintComponent")               \
  X(NodeKindConstraintComponent, SH, "NodeKindConstraintComponent")                               \
  X(NotConstraintComponent, SH, "NotConstraintComponent")                                         \
  X(OrConstraintComponent, SH, "OrConstraintComponent")                                           \
  X(PatternConstraintComponent, SH, "PatternConstraintComponent")                                 \
  X(PropertyConstraintComponent, SH, "PropertyConstraintComponent")                               \
  X(QualifiedMaxCountConstraintComponent, SH, "QualifiedMaxCountConstraintComponent")             \
  X(QualifiedMinCountConstraintComponent, SH, "QualifiedMinCountConstraintComponent")             \
  X(ReifierShapeConstraintComponent, SH, "ReifierShapeConstraintComponent")                       \
  X(RootClassConstraintComponent, SH, "RootClassConstraintComponent")                             \
  X(SingleLineConstraintComponent, SH, "SingleLineConstraintComponent")                           \
  X(SomeValueConstraintComponent, SH, "SomeValueConstraintComponent")                             \
  X(SPARQLConstraintComponent, SH, "SPARQLConstraintComponent")                                   \
  X(SubsetOfConstraintComponent, SH, "SubsetOfConstraintComponent")                               \
  X(UniqueLangConstraintComponent, SH, "UniqueLangConstraintComponent")                           \
  X(UniqueMembersConstraintComponent, SH, "UniqueMembersConstraintComponent")                     \
  X(UniqueValuesForConstraintComponent, SH, "UniqueValuesForConstraintComponent")                 \
  X(XoneConstraintComponent, SH, "XoneConstraintComponent") X(type, RDF, "type")                  \
  X(first, RDF, "first") X(rest, RDF, "rest") X(nil, RDF, "nil")                                  \
  X(langString, RDF, "langString") X(reifies, RDF, "reifies") X(subClassOf, RDFS, "subClassOf")   \
  X(rdfs_Class, RDFS, "Class") X(xsd_string, XSD, "string") X(xsd_boolean, XSD, "boolean")        \
  X(xsd_integer, XSD, "integer") X(xsd_decimal, XSD, "decimal") X(xsd_float, XSD, "float")        \
  X(xsd_double, XSD, "double") X(xsd_date, XSD, "date") X(xsd_dateTime, XSD, "dateTime")          \
  X(xsd_time, XSD, "time") X(xsd_duration, XSD, "duration") X(xsd_anyURI, XSD, "anyURI")          \
  X(xsd_long, XSD, "long") X(xsd_int, XSD, "int") X(xsd_short, XSD, "short")                      \
  X(xsd_byte, XSD, "byte") X(xsd_nonNegativeInteger, XSD, "nonNegativeInteger")                   \
  X(xsd_positiveInteger, XSD, "positiveInteger")                                                  \
  X(xsd_nonPositiveInteger, XSD, "nonPositiveInteger")                                            \
  X(xsd_negativeInteger, XSD, "negativeInteger") X(xsd_unsignedLong, XSD, "unsignedLong")         \
  X(xsd_unsignedInt, XSD, "unsignedInt") X(xsd_unsignedShort, XSD, "unsignedShort")               \
  X(xsd_unsignedByte, XSD, "unsignedByte") X(imports, OWL, "imports")

// The position of each IRI in QUARN_ADAPTED_VOCAB, and VOCAB_SIZE after the last.
namespace vocab_position {
// The enumerators have no written values, so the first is 0 and each next one is one higher:
// NodeShape is 0, PropertyShape 1, and Violation 9. Taking out the row for order, which is 8,
// would make Violation 8, so other code should name an entry and never write its number. The enum
// is unscoped, with LocalTermId as its underlying type, so a value converts to an id without a
// cast and can serve as a case label. The enclosing namespace keeps short names such as path,
// value and first out of the engine's own namespace.
enum : LocalTermId {
// Only the field name is used here; the namespace and the local name are dropped during expansion.
// That is why this header can be included without SH, RDF, RDFS, XSD or OWL being declared: those
// names have to exist only where the list is expanded for interning. A row with a new namespace
// therefore needs a constant of that name beside the others in vocab.cc. The helper macro is
// undefined right after use, whereas the list macro stays defined for create.
#define QUARN_ADAPTED_VOCAB_POSITION(field, ns, local) field,
  // The expansion ends each enumerator with a comma, so VOCAB_SIZE can follow directly and takes
  // the next value. Using a field name twice in the list stops the build here, as an enumerator
  // cannot be defined twice. Rows of the list are joined by backslashes before comments are
  // recognised, so a line comment put between them would swallow the rows after it; notes belong
  // above the list.
  QUARN_ADAPTED_VOCAB(QUARN_ADAPTED_VOCAB_POSITION)
#undef QUARN_ADAPTED_VOCAB_POSITION
  VOCAB_SIZE
};
}  // namespace vocab_position

// Counting starts at 0, so the position after the last row is also the number of rows, and the
// last one, imports, sits at VOCAB_SIZE - 1. In a model filled by create, an id below this bound
// is a vocabulary IRI, and an id at or above it is some other term. The copy as std::size_t suits
// array sizes and index comparisons.
inline constexpr std::size_t VOCAB_SIZE = vocab_position::VOCAB_SIZE;

// Fixes the codes as IRI 0, BlankNode 1, sh_Literal 2, BlankNodeOrIRI 3, BlankNodeOrLiteral 4 and
// IRIOrLiteral 5. With the present list IRI is at 26 and IRIOrLiteral at 31, which gives 31 - 26 =
// 5. Rows added or removed before sh:IRI move all six alike and leave the distances as they are,
// but a row put between sh_Literal and BlankNodeOrIRI would push the latter to distance 4 and stop
// the build. The block may be moved as a whole, but not split or reordered.
static_assert(vocab_position::IRIOrLiteral - vocab_position::IRI == 5 &&
                  vocab_position::BlankNode == vocab_position::IRI + 1 &&
                  vocab_position::sh_Literal == vocab_position::IRI + 2 &&
                  vocab_position::BlankNodeOrIRI == vocab_position::IRI + 3 &&
                  vocab_position::BlankNodeOrLiteral == vocab_position::IRI + 4,
              "node kind codes are distances from sh:IRI");

// Holds plain ids and no reference to a table, so a value can be copied freely and does not depend
// on the lifetime of the TermTable. A default-constructed EngineVocab already carries the same
// numbers as one returned by create; what create adds is that the given table really holds those
// IRIs under them. Code that looks the ids up in a model therefore relies on create having run on
// that model's table first.
struct EngineVocab {
// The qualified name on the right is needed: inside the struct a bare field name would mean the
// member being initialised, not the enumerator of the same name. As the initialisers are
// constants, create has nothing to assign after interning and simply returns EngineVocab{}.
#define QUARN_ADAPTED_VOCAB_FIELD(field, ns, local) LocalTermId field = vocab_position::field;
  // Expands to one LocalTermId member per row, declared in list order, so the struct grows with
  // the list; passing it by reference avoids copying VOCAB_SIZE ids.
  QUARN_ADAPTED_VOCAB(QUARN_ADAPTED_VOCAB_FIELD)
#undef QUARN_ADAPTED_VOCAB_FIELD

  // Interns the IRIs into a fresh model; the ids come out as the positions above.
  static EngineVocab create(TermTable& terms);
};

}  // namespace quarn::shacl::adapted
