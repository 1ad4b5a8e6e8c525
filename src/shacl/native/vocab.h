/*
 * Keeps a single list of RDF, RDFS and SHACL terms and generates from it both a struct of term ids
 * and the code that fills it. The list is a macro that takes another macro, X, and applies it to
 * each entry's field name, namespace and local name. The struct below expands it into member
 * declarations, and make() in vocab.cc expands it again into one lookup per member, so a field
 * cannot be declared and then forgotten when the ids are filled in. Code that needs the vocabulary
 * calls make() first and then reads the members as plain data.
 */
#pragma once
// ShaclVocab: the fixed IRIs the native engine compares store terms with, as the Vocab ids of
// the well-known table. A store always encodes these IRIs by those ids, so every test against
// the vocabulary is one integer comparison.
#include "core/term_id.h"

namespace quarn::shacl::native {

// X(field, namespace, local name), in field order.
#define QUARN_SHACL_VOCAB(X)                                                                   \
  X(rdf_type, RDF, "type") X(rdf_first, RDF, "first") X(rdf_rest, RDF, "rest")                  \
  X(rdf_nil, RDF, "nil") X(rdf_langString, RDF, "langString") X(rdfs_Class, RDFS, "Class")      \
  X(rdfs_subClassOf, RDFS, "subClassOf") X(sh_NodeShape, SH, "NodeShape")                       \
  X(sh_PropertyShape, SH, "PropertyShape") X(sh_targetClass, SH, "targetClass")                 \
  X(sh_targetNode, SH, "targetNode") X(sh_targetSubjectsOf, SH, "targetSubjectsOf")             \
  X(sh_targetObjectsOf, SH, "targetObjectsOf") X(sh_path, SH, "path")                           \
  X(sh_property, SH, "property") X(sh_node, SH, "node") X(sh_deactivated, SH, "deactivated")    \
  X(sh_severity, SH, "severity") X(sh_message, SH, "message")                                   \
  X(sh_inversePath, SH, "inversePath") X(sh_alternativePath, SH, "alternativePath")             \
  X(sh_zeroOrMorePath, SH, "zeroOrMorePath") X(sh_oneOrMorePath, SH, "oneOrMorePath")           \
  X(sh_zeroOrOnePath, SH, "zeroOrOnePath") X(sh_class, SH, "class")                             \
  X(sh_datatype, SH, "datatype") X(sh_nodeKind, SH, "nodeKind") X(sh_minCount, SH, "minCount")  \
  X(sh_maxCount, SH, "maxCount") X(sh_minInclusive, SH, "minInclusive")                         \
  X(sh_maxInclusive, SH, "maxInclusive") X(sh_minExclusive, SH, "minExclusive")                 \
  X(sh_maxExclusive, SH, "maxExclusive") X(sh_minLength, SH, "minLength")                       \
  X(sh_maxLength, SH, "maxLength") X(sh_pattern, SH, "pattern") X(sh_flags, SH, "flags")        \
  X(sh_languageIn, SH, "languageIn") X(sh_uniqueLang, SH, "uniqueLang")                         \
  X(sh_minListLength, SH, "minListLength") X(sh_maxListLength, SH, "maxListLength")             \
  X(sh_uniqueMembers, SH, "uniqueMembers") X(sh_memberShape, SH, "memberShape")                 \
  X(sh_singleLine, SH, "singleLine") X(sh_subsetOf, SH, "subsetOf")                             \
  X(sh_uniqueValuesFor, SH, "uniqueValuesFor") X(sh_someValue, SH, "someValue")                 \
  X(sh_ByTypes, SH, "ByTypes") X(sh_shape, SH, "shape") X(sh_ShapeClass, SH, "ShapeClass")      \
  X(sh_reifierShape, SH, "reifierShape") X(sh_reificationRequired, SH, "reificationRequired")   \
  X(sh_rootClass, SH, "rootClass") X(sh_targetWhere, SH, "targetWhere")                         \
  X(sh_nodeByExpression, SH, "nodeByExpression") X(sh_sourceConstraint, SH, "sourceConstraint") \
  X(sh_conformanceDisallows, SH, "conformanceDisallows") X(rdf_reifies, RDF, "reifies")         \
  X(sh_equals, SH, "equals") X(sh_disjoint, SH, "disjoint") X(sh_lessThan, SH, "lessThan")      \
  X(sh_lessThanOrEquals, SH, "lessThanOrEquals") X(sh_not, SH, "not") X(sh_and, SH, "and")      \
  X(sh_or, SH, "or") X(sh_xone, SH, "xone") X(sh_closed, SH, "closed")                          \
  X(sh_ignoredProperties, SH, "ignoredProperties") X(sh_hasValue, SH, "hasValue")               \
  X(sh_in, SH, "in") X(sh_qualifiedValueShape, SH, "qualifiedValueShape")                       \
  X(sh_qualifiedMinCount, SH, "qualifiedMinCount")                                              \
  X(sh_qualifiedMaxCount, SH, "qualifiedMaxCount")                                              \
  X(sh_qualifiedValueShapesDisjoint, SH, "qualifiedValueShapesDisjoint") X(sh_IRI, SH, "IRI")   \
  X(sh_BlankNode, SH, "BlankNode") X(sh_Literal, SH, "Literal")                                 \
  X(sh_IRIOrLiteral, SH, "IRIOrLiteral") X(sh_BlankNodeOrIRI, SH, "BlankNodeOrIRI")             \
  X(sh_BlankNodeOrLiteral, SH, "BlankNodeOrLiteral") X(sh_Violation, SH, "Violation")           \
  X(sh_Warning, SH, "Warning") X(sh_Info, SH, "Info") X(sh_Debug, SH, "Debug")                  \
  X(sh_Trace, SH, "Trace") X(sh_ValidationReport, SH, "ValidationReport")                       \
  X(sh_ValidationResult, SH, "ValidationResult") X(sh_conforms, SH, "conforms")                 \
  X(sh_result, SH, "result") X(sh_focusNode, SH, "focusNode") X(sh_resultPath, SH, "resultPath") \
  X(sh_value, SH, "value") X(sh_sourceShape, SH, "sourceShape")                                 \
  X(sh_sourceConstraintComponent, SH, "sourceConstraintComponent")                             \
  X(sh_resultSeverity, SH, "resultSeverity") X(sh_resultMessage, SH, "resultMessage")           \
  X(sh_detail, SH, "detail")                                                                    \
  X(ClassComponent, SH, "ClassConstraintComponent")                                             \
  X(DatatypeComponent, SH, "DatatypeConstraintComponent")                                       \
  X(NodeKindComponent, SH, "NodeKindConstraintComponent")                                       \
  X(MinCountComponent, SH, "MinCountConstraintComponent")                                       \
  X(MaxCountComponent, SH, "MaxCountConstraintComponent")                                       \
  X(MinInclusiveComponent, SH, "MinInclusiveConstraintComponent")                               \
  X(MaxInclusiveComponent, SH, "MaxInclusiveConstraintComponent")                               \
  X(MinExclusiveComponent, SH, "MinExclusiveConstraintComponent")                               \
  X(MaxExclusiveComponent, SH, "MaxExclusiveConstraintComponent")                               \
  X(MinLengthComponent, SH, "MinLengthConstraintComponent")                                     \
  X(MaxLengthComponent, SH, "MaxLengthConstraintComponent")                                     \
  X(PatternComponent, SH, "PatternConstraintComponent")                                         \
  X(LanguageInComponent, SH, "LanguageInConstraintComponent")                                   \
  X(UniqueLangComponent, SH, "UniqueLangConstraintComponent")                                   \
  X(MinListLengthComponent, SH, "MinListLengthConstraintComponent")                             \
  X(MaxListLengthComponent, SH, "MaxListLengthConstraintComponent")                             \
  X(UniqueMembersComponent, SH, "UniqueMembersConstraintComponent")                             \
  X(MemberShapeComponent, SH, "MemberShapeConstraintComponent")                                 \
  X(SingleLineComponent, SH, "SingleLineConstraintComponent")                                   \
  X(SubsetOfComponent, SH, "SubsetOfConstraintComponent")                                       \
  X(UniqueValuesForComponent, SH, "UniqueValuesForConstraintComponent")                         \
  X(SomeValueComponent, SH, "SomeValueConstraintComponent")                                     \
  X(ReifierShapeComponent, SH, "ReifierShapeConstraintComponent")                               \
  X(RootClassComponent, SH, "RootClassConstraintComponent")                                     \
  X(NodeByExpressionComponent, SH, "NodeByExpressionConstraintComponent")                       \
  X(EqualsComponent, SH, "EqualsConstraintComponent")                                           \
  X(DisjointComponent, SH, "DisjointConstraintComponent")                                       \
  X(LessThanComponent, SH, "LessThanConstraintComponent")                                       \
  X(LessThanOrEqualsComponent, SH, "LessThanOrEqualsConstraintComponent")                       \
  X(NotComponent, SH, "NotConstraintComponent") X(AndComponent, SH, "AndConstraintComponent")   \
  X(OrComponent, SH, "OrConstraintComponent") X(XoneComponent, SH, "XoneConstraintComponent")   \
  X(NodeComponent, SH, "NodeConstraintComponent")                                               \
  X(PropertyComponent, SH, "PropertyConstraintComponent")                                       \
  X(QualifiedMinCountComponent, SH, "QualifiedMinCountConstraintComponent")                     \
  X(QualifiedMaxCountComponent, SH, "QualifiedMaxCountConstraintComponent")                     \
  X(ClosedComponent, SH, "ClosedConstraintComponent")                                           \
  X(HasValueComponent, SH, "HasValueConstraintComponent")                                       \
  X(InComponent, SH, "InConstraintComponent")

// A plain aggregate without a constructor of its own: only make() looks the ids up, so an instance
// created any other way does not hold the vocabulary. To add a term, add one entry to the list
// above; the member and its lookup follow from it, but the IRI must also be in the well-known
// table, or make() stops the process. For example, the entry for sh_minCount declares a member of
// that name here, and make() fills it by joining the 27 characters of the namespace and the 8 of
// "minCount" into a 35-character IRI.
struct ShaclVocab {
// Uses only the field name and drops the other two arguments, so RDF, RDFS and SH need not be
// declared where this header is included; they matter only to the expansion in vocab.cc. The
// semicolon belongs to this macro because the entries of the list are separated by nothing but
// spaces, and a macro passed as X has to end its own declaration or statement. The helper is
// undefined right after its use to keep its name out of the including files, while the list itself
// stays defined because vocab.cc expands it again.
#define QUARN_SHACL_VOCAB_FIELD(field, ns, local) core::TermId field;
  // Members are declared in the order of the entries, and a field name used twice fails to compile
  // as a repeated member. The field name and the local name are independent: ClassComponent stands
  // for "ClassConstraintComponent", while sh_class stands for "class", so renaming a field affects
  // only the C++ code, but changing the quoted text changes which IRI is looked up. When editing
  // the list, keep the backslash at the end of each line except the last, and put no line comment
  // inside it, since joined lines would make the rest of the list part of that comment.
  QUARN_SHACL_VOCAB(QUARN_SHACL_VOCAB_FIELD)
#undef QUARN_SHACL_VOCAB_FIELD

  // Every field from the well-known table; an IRI missing there is a broken build and stops
  // the process with "<iri> is not in the well-known table".
  static ShaclVocab make();
};

// The SHACL namespace, whose 27 characters start every sh: IRI.
inline constexpr char SHACL_NAMESPACE[] = "http://www.w3.org/ns/shacl#";

}  // namespace quarn::shacl::native
