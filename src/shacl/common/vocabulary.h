/*
 * Keeps one list of terms as a macro that takes another macro, X, and applies it to each entry, so
 * that tables expanded from it agree in content and order. An entry brings no separator of its
 * own, and WELL_KNOWN and MODEL_ONLY are bare words, so the macro passed as X has to give both a
 * meaning. Counted from 0, sh:IRI stands at 26 and sh:IRIOrLiteral at 31, which makes the node
 * kind codes 0 to 5. The constants after the list hold the namespace texts, and SHACL_NAMESPACE
 * offers the SHACL one to code that builds or splits sh: IRIs by hand.
 */
#pragma once
// The SHACL vocabulary both engines compare terms with: one list of the IRIs, read by the
// native engine (as Vocab ids of core's well-known table, shacl/native/store_vocab.h) and by the
// adapted engine (as ids interned first into its model, shacl/adapted/model_vocab.h).
#include <string_view>

#include "rdf/vocab.h"

namespace quarn::shacl {

// X(field, namespace, local name, where). Field names are the local names; the namespace is
// added where two share one, and a trailing underscore where the local name is a C++ keyword.
// `where` is WELL_KNOWN for an IRI of core's well-known table (a store encodes it by a fixed
// Vocab id, so the native engine can hold it) and MODEL_ONLY for one that only the adapted
// engine's model interns (the SHACL-SPARQL and node-expression terms).
//
// The adapted engine interns the list in this order, so an entry's position is its id there:
// the node kinds sh:IRI .. sh:IRIOrLiteral stay adjacent and in this order (a node kind's code
// is its distance from sh:IRI; shacl/adapted checks it), and new entries go at the end, so that
// the ids of the terms already listed stay as they are.
#define QUARN_SHACL_VOCABULARY(X)                                                                 \
  X(NodeShape, SH, "NodeShape", WELL_KNOWN)                                                       \
  X(PropertyShape, SH, "PropertyShape", WELL_KNOWN)                                               \
  X(ShapeClass, SH, "ShapeClass", WELL_KNOWN)                                                     \
  X(property, SH, "property", WELL_KNOWN)                                                         \
  X(path, SH, "path", WELL_KNOWN)                                                                 \
  X(deactivated, SH, "deactivated", WELL_KNOWN)                                                   \
  X(severity, SH, "severity", WELL_KNOWN)                                                         \
  X(message, SH, "message", WELL_KNOWN)                                                           \
  X(order, SH, "order", WELL_KNOWN)                                                               \
  X(Violation, SH, "Violation", WELL_KNOWN)                                                       \
  X(Warning, SH, "Warning", WELL_KNOWN)                                                           \
  X(Info, SH, "Info", WELL_KNOWN)                                                                 \
  X(targetClass, SH, "targetClass", WELL_KNOWN)                                                   \
  X(targetNode, SH, "targetNode", WELL_KNOWN)                                                     \
  X(targetObjectsOf, SH, "targetObjectsOf", WELL_KNOWN)                                           \
  X(targetSubjectsOf, SH, "targetSubjectsOf", WELL_KNOWN)                                         \
  X(target, SH, "target", WELL_KNOWN)                                                             \
  X(targetWhere, SH, "targetWhere", WELL_KNOWN)                                                   \
  X(inversePath, SH, "inversePath", WELL_KNOWN)                                                   \
  X(alternativePath, SH, "alternativePath", WELL_KNOWN)                                           \
  X(zeroOrMorePath, SH, "zeroOrMorePath", WELL_KNOWN)                                             \
  X(oneOrMorePath, SH, "oneOrMorePath", WELL_KNOWN)                                               \
  X(zeroOrOnePath, SH, "zeroOrOnePath", WELL_KNOWN)                                               \
  X(class_, SH, "class", WELL_KNOWN)                                                              \
  X(datatype, SH, "datatype", WELL_KNOWN)                                                         \
  X(nodeKind, SH, "nodeKind", WELL_KNOWN)                                                         \
  X(IRI, SH, "IRI", WELL_KNOWN)                                                                   \
  X(BlankNode, SH, "BlankNode", WELL_KNOWN)                                                       \
  X(sh_Literal, SH, "Literal", WELL_KNOWN)                                                        \
  X(BlankNodeOrIRI, SH, "BlankNodeOrIRI", WELL_KNOWN)                                             \
  X(BlankNodeOrLiteral, SH, "BlankNodeOrLiteral", WELL_KNOWN)                                     \
  X(IRIOrLiteral, SH, "IRIOrLiteral", WELL_KNOWN)                                                 \
  X(minCount, SH, "minCount", WELL_KNOWN)                                                         \
  X(maxCount, SH, "maxCount", WELL_KNOWN)                                                         \
  X(minExclusive, SH, "minExclusive", WELL_KNOWN)                                                 \
  X(minInclusive, SH, "minInclusive", WELL_KNOWN)                                                 \
  X(maxExclusive, SH, "maxExclusive", WELL_KNOWN)                                                 \
  X(maxInclusive, SH, "maxInclusive", WELL_KNOWN)                                                 \
  X(minLength, SH, "minLength", WELL_KNOWN)                                                       \
  X(maxLength, SH, "maxLength", WELL_KNOWN)                                                       \
  X(pattern, SH, "pattern", WELL_KNOWN)                                                           \
  X(flags, SH, "flags", WELL_KNOWN)                                                               \
  X(languageIn, SH, "languageIn", WELL_KNOWN)                                                     \
  X(uniqueLang, SH, "uniqueLang", WELL_KNOWN)                                                     \
  X(singleLine, SH, "singleLine", WELL_KNOWN)                                                     \
  X(equals, SH, "equals", WELL_KNOWN)                                                             \
  X(disjoint, SH, "disjoint", WELL_KNOWN)                                                         \
  X(lessThan, SH, "lessThan", WELL_KNOWN)                                                         \
  X(lessThanOrEquals, SH, "lessThanOrEquals", WELL_KNOWN)                                         \
  X(not_, SH, "not", WELL_KNOWN)                                                                  \
  X(and_, SH, "and", WELL_KNOWN)                                                                  \
  X(or_, SH, "or", WELL_KNOWN)                                                                    \
  X(xone, SH, "xone", WELL_KNOWN)                                                                 \
  X(node, SH, "node", WELL_KNOWN)                                                                 \
  X(qualifiedValueShape, SH, "qualifiedValueShape", WELL_KNOWN)                                   \
  X(qualifiedMinCount, SH, "qualifiedMinCount", WELL_KNOWN)                                       \
  X(qualifiedMaxCount, SH, "qualifiedMaxCount", WELL_KNOWN)                                       \
  X(qualifiedValueShapesDisjoint, SH, "qualifiedValueShapesDisjoint", WELL_KNOWN)                 \
  X(closed, SH, "closed", WELL_KNOWN)                                                             \
  X(ByTypes, SH, "ByTypes", WELL_KNOWN)                                                           \
  X(ignoredProperties, SH, "ignoredProperties", WELL_KNOWN)                                       \
  X(hasValue, SH, "hasValue", WELL_KNOWN)                                                         \
  X(in_, SH, "in", WELL_KNOWN)                                                                    \
  X(minListLength, SH, "minListLength", WELL_KNOWN)                                               \
  X(maxListLength, SH, "maxListLength", WELL_KNOWN)                                               \
  X(memberShape, SH, "memberShape", WELL_KNOWN)                                                   \
  X(uniqueMembers, SH, "uniqueMembers", WELL_KNOWN)                                               \
  X(subsetOf, SH, "subsetOf", WELL_KNOWN)                                                         \
  X(uniqueValuesFor, SH, "uniqueValuesFor", WELL_KNOWN)                                           \
  X(rootClass, SH, "rootClass", WELL_KNOWN)                                                       \
  X(someValue, SH, "someValue", WELL_KNOWN)                                                       \
  X(reifierShape, SH, "reifierShape", WELL_KNOWN)                                                 \
  X(reificationRequired, SH, "reificationRequired", WELL_KNOWN)                                   \
  X(expression, SH, "expression", MODEL_ONLY)                                                     \
  X(nodeByExpression, SH, "nodeByExpression", WELL_KNOWN)                                         \
  X(shape, SH, "shape", WELL_KNOWN)                                                               \
  X(sparql, SH, "sparql", MODEL_ONLY)                                                             \
  X(select, SH, "select", MODEL_ONLY)                                                             \
  X(ask, SH, "ask", MODEL_ONLY)                                                                   \
  X(prefixes, SH, "prefixes", MODEL_ONLY)                                                         \
  X(declare, SH, "declare", MODEL_ONLY)                                                           \
  X(prefix, SH, "prefix", MODEL_ONLY)                                                             \
  X(namespace_, SH, "namespace", MODEL_ONLY)                                                      \
  X(parameter, SH, "parameter", MODEL_ONLY)                                                       \
  X(optional, SH, "optional", MODEL_ONLY)                                                         \
  X(validator, SH, "validator", MODEL_ONLY)                                                       \
  X(nodeValidator, SH, "nodeValidator", MODEL_ONLY)                                               \
  X(propertyValidator, SH, "propertyValidator", MODEL_ONLY)                                       \
  X(this_, SH, "this", MODEL_ONLY)                                                                \
  X(nodes, SH, "nodes", MODEL_ONLY)                                                               \
  X(filterShape, SH, "filterShape", MODEL_ONLY)                                                   \
  X(union_, SH, "union", MODEL_ONLY)                                                              \
  X(intersection, SH, "intersection", MODEL_ONLY)                                                 \
  X(ValidationReport, SH, "ValidationReport", WELL_KNOWN)                                         \
  X(conforms, SH, "conforms", WELL_KNOWN)                                                         \
  X(sh_result, SH, "result", WELL_KNOWN)                                                          \
  X(focusNode, SH, "focusNode", WELL_KNOWN)                                                       \
  X(value, SH, "value", WELL_KNOWN)                                                               \
  X(resultPath, SH, "resultPath", WELL_KNOWN)                                                     \
  X(resultSeverity, SH, "resultSeverity", WELL_KNOWN)                                             \
  X(sourceShape, SH, "sourceShape", WELL_KNOWN)                                                   \
  X(sourceConstraintComponent, SH, "sourceConstraintComponent", WELL_KNOWN)                       \
  X(AndConstraintComponent, SH, "AndConstraintComponent", WELL_KNOWN)                             \
  X(ClassConstraintComponent, SH, "ClassConstraintComponent", WELL_KNOWN)                         \
  X(ClosedConstraintComponent, SH, "ClosedConstraintComponent", WELL_KNOWN)                       \
  X(DatatypeConstraintComponent, SH, "DatatypeConstraintComponent", WELL_KNOWN)                   \
  X(DisjointConstraintComponent, SH, "DisjointConstraintComponent", WELL_KNOWN)                   \
  X(EqualsConstraintComponent, SH, "EqualsConstraintComponent", WELL_KNOWN)                       \
  X(ExpressionConstraintComponent, SH, "ExpressionConstraintComponent", MODEL_ONLY)               \
  X(HasValueConstraintComponent, SH, "HasValueConstraintComponent", WELL_KNOWN)                   \
  X(InConstraintComponent, SH, "InConstraintComponent", WELL_KNOWN)                               \
  X(LanguageInConstraintComponent, SH, "LanguageInConstraintComponent", WELL_KNOWN)               \
  X(LessThanConstraintComponent, SH, "LessThanConstraintComponent", WELL_KNOWN)                   \
  X(LessThanOrEqualsConstraintComponent, SH, "LessThanOrEqualsConstraintComponent", WELL_KNOWN)   \
  X(MaxCountConstraintComponent, SH, "MaxCountConstraintComponent", WELL_KNOWN)                   \
  X(MaxExclusiveConstraintComponent, SH, "MaxExclusiveConstraintComponent", WELL_KNOWN)           \
  X(MaxInclusiveConstraintComponent, SH, "MaxInclusiveConstraintComponent", WELL_KNOWN)           \
  X(MaxLengthConstraintComponent, SH, "MaxLengthConstraintComponent", WELL_KNOWN)                 \
  X(MaxListLengthConstraintComponent, SH, "MaxListLengthConstraintComponent", WELL_KNOWN)         \
  X(MemberShapeConstraintComponent, SH, "MemberShapeConstraintComponent", WELL_KNOWN)             \
  X(MinCountConstraintComponent, SH, "MinCountConstraintComponent", WELL_KNOWN)                   \
  X(MinExclusiveConstraintComponent, SH, "MinExclusiveConstraintComponent", WELL_KNOWN)           \
  X(MinInclusiveConstraintComponent, SH, "MinInclusiveConstraintComponent", WELL_KNOWN)           \
  X(MinLengthConstraintComponent, SH, "MinLengthConstraintComponent", WELL_KNOWN)                 \
  X(MinListLengthConstraintComponent, SH, "MinListLengthConstraintComponent", WELL_KNOWN)         \
  X(NodeConstraintComponent, SH, "NodeConstraintComponent", WELL_KNOWN)                           \
  X(NodeByExpressionConstraintComponent, SH, "NodeByExpressionConstraintComponent", WELL_KNOWN)   \
  X(NodeKindConstraintComponent, SH, "NodeKindConstraintComponent", WELL_KNOWN)                   \
  X(NotConstraintComponent, SH, "NotConstraintComponent", WELL_KNOWN)                             \
  X(OrConstraintComponent, SH, "OrConstraintComponent", WELL_KNOWN)                               \
  X(PatternConstraintComponent, SH, "PatternConstraintComponent", WELL_KNOWN)                     \
  X(PropertyConstraintComponent, SH, "PropertyConstraintComponent", WELL_KNOWN)                   \
  X(QualifiedMaxCountConstraintComponent, SH, "QualifiedMaxCountConstraintComponent", WELL_KNOWN) \
  X(QualifiedMinCountConstraintComponent, SH, "QualifiedMinCountConstraintComponent", WELL_KNOWN) \
  X(ReifierShapeConstraintComponent, SH, "ReifierShapeConstraintComponent", WELL_KNOWN)           \
  X(RootClassConstraintComponent, SH, "RootClassConstraintComponent", WELL_KNOWN)                 \
  X(SingleLineConstraintComponent, SH, "SingleLineConstraintComponent", WELL_KNOWN)               \
  X(SomeValueConstraintComponent, SH, "SomeValueConstraintComponent", WELL_KNOWN)                 \
  X(SPARQLConstraintComponent, SH, "SPARQLConstraintComponent", MODEL_ONLY)                       \
  X(SubsetOfConstraintComponent, SH, "SubsetOfConstraintComponent", WELL_KNOWN)                   \
  X(UniqueLangConstraintComponent, SH, "UniqueLangConstraintComponent", WELL_KNOWN)               \
  X(UniqueMembersConstraintComponent, SH, "UniqueMembersConstraintComponent", WELL_KNOWN)         \
  X(UniqueValuesForConstraintComponent, SH, "UniqueValuesForConstraintComponent", WELL_KNOWN)     \
  X(XoneConstraintComponent, SH, "XoneConstraintComponent", WELL_KNOWN)                           \
  X(type, RDF, "type", WELL_KNOWN)                                                                \
  X(first, RDF, "first", WELL_KNOWN)                                                              \
  X(rest, RDF, "rest", WELL_KNOWN)                                                                \
  X(nil, RDF, "nil", WELL_KNOWN)                                                                  \
  X(langString, RDF, "langString", WELL_KNOWN)                                                    \
  X(reifies, RDF, "reifies", WELL_KNOWN)                                                          \
  X(subClassOf, RDFS, "subClassOf", WELL_KNOWN)                                                   \
  X(rdfs_Class, RDFS, "Class", WELL_KNOWN)                                                        \
  X(xsd_string, XSD, "string", WELL_KNOWN)                                                        \
  X(xsd_boolean, XSD, "boolean", WELL_KNOWN)                                                      \
  X(xsd_integer, XSD, "integer", WELL_KNOWN)                                                      \
  X(xsd_decimal, XSD, "decimal", WELL_KNOWN)                                                      \
  X(xsd_float, XSD, "float", WELL_KNOWN)                                                          \
  X(xsd_double, XSD, "double", WELL_KNOWN)                                                        \
  X(xsd_date, XSD, "date", WELL_KNOWN)                                                            \
  X(xsd_dateTime, XSD, "dateTime", WELL_KNOWN)                                                    \
  X(xsd_time, XSD, "time", WELL_KNOWN)                                                            \
  X(xsd_duration, XSD, "duration", WELL_KNOWN)                                                    \
  X(xsd_anyURI, XSD, "anyURI", WELL_KNOWN)                                                        \
  X(xsd_long, XSD, "long", WELL_KNOWN)                                                            \
  X(xsd_int, XSD, "int", WELL_KNOWN)                                                              \
  X(xsd_short, XSD, "short", WELL_KNOWN)                                                          \
  X(xsd_byte, XSD, "byte", WELL_KNOWN)                                                            \
  X(xsd_nonNegativeInteger, XSD, "nonNegativeInteger", WELL_KNOWN)                                \
  X(xsd_positiveInteger, XSD, "positiveInteger", WELL_KNOWN)                                      \
  X(xsd_nonPositiveInteger, XSD, "nonPositiveInteger", WELL_KNOWN)                                \
  X(xsd_negativeInteger, XSD, "negativeInteger", WELL_KNOWN)                                      \
  X(xsd_unsignedLong, XSD, "unsignedLong", WELL_KNOWN)                                            \
  X(xsd_unsignedInt, XSD, "unsignedInt", WELL_KNOWN)                                              \
  X(xsd_unsignedShort, XSD, "unsignedShort", WELL_KNOWN)                                          \
  X(xsd_unsignedByte, XSD, "unsignedByte", WELL_KNOWN)                                            \
  X(imports, OWL, "imports", WELL_KNOWN)                                                          \
  X(Debug, SH, "Debug", WELL_KNOWN)                                                               \
  X(Trace, SH, "Trace", WELL_KNOWN)

namespace vocabulary_namespaces {
// The constants are spelled like the namespace words of the list, so an expansion can reach them
// by writing vocabulary_namespaces:: before an entry's word; an entry with a new namespace word
// needs a constant of that name here. The closing # belongs to the text, so that joining it with a
// local name gives the whole IRI: 27 characters and the 8 of "minCount" make 35, and cutting at 27
// gives "minCount" back. check_shape_predicates in shacl/native/compile_shapes.cc cuts this way,
// and without the # it would find no local name in its list.
inline constexpr std::string_view SH = "http://www.w3.org/ns/shacl#";
// This constant and the three after it take their text from rdf/vocab.h instead of spelling it
// again, so these terms cannot drift from the ones built there. A string_view owns no characters;
// being constexpr, it can only point at text with static storage, so copies of it stay valid for
// the whole run.
inline constexpr std::string_view RDF = rdf::ns::RDF;
// Two entries use this namespace. Its Class has the field rdfs_Class, which is easily mixed up
// with class_, the constraint parameter sh:class: parse_targets asks for rdfs_Class when it
// decides whether a shape is also a class.
inline constexpr std::string_view RDFS = rdf::ns::RDFS;
// The fields of this namespace all carry xsd_, because local names such as int, long, short, float
// and double are C++ keywords. The prefix is only in the field: xsd_int still has the local name
// "int", which is the part to join to this text.
inline constexpr std::string_view XSD = rdf::ns::XSD;
// Used by imports alone, which is followed in the list by the sh: entries Debug and Trace. The
// entries of one namespace therefore do not form one unbroken run, and a test for a namespace
// cannot be made from a range of positions.
inline constexpr std::string_view OWL = rdf::ns::OWL;
}  // namespace vocabulary_namespaces

// The SHACL namespace, whose 27 characters start every sh: IRI.
inline constexpr std::string_view SHACL_NAMESPACE = vocabulary_namespaces::SH;

}  // namespace quarn::shacl
