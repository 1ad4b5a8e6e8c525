#pragma once
// EngineVocab: the adapted engine's fixed IRIs. They are interned first into an empty model,
// so the k-th IRI of VOCAB_IRIS has LocalTermId k, and every field below is that constant.
#include <array>
#include <string_view>

#include "shacl/adapted/model.h"

namespace quarn::shacl::adapted {

inline constexpr std::size_t VOCAB_SIZE = 229;

inline constexpr std::array<std::string_view, VOCAB_SIZE> VOCAB_IRIS{{
    "http://www.w3.org/ns/shacl#NodeShape",
    "http://www.w3.org/ns/shacl#PropertyShape",
    "http://www.w3.org/ns/shacl#ShapeClass",
    "http://www.w3.org/ns/shacl#property",
    "http://www.w3.org/ns/shacl#path",
    "http://www.w3.org/ns/shacl#deactivated",
    "http://www.w3.org/ns/shacl#severity",
    "http://www.w3.org/ns/shacl#message",
    "http://www.w3.org/ns/shacl#name",
    "http://www.w3.org/ns/shacl#description",
    "http://www.w3.org/ns/shacl#order",
    "http://www.w3.org/ns/shacl#Violation",
    "http://www.w3.org/ns/shacl#Warning",
    "http://www.w3.org/ns/shacl#Info",
    "http://www.w3.org/ns/shacl#targetClass",
    "http://www.w3.org/ns/shacl#targetNode",
    "http://www.w3.org/ns/shacl#targetObjectsOf",
    "http://www.w3.org/ns/shacl#targetSubjectsOf",
    "http://www.w3.org/ns/shacl#target",
    "http://www.w3.org/ns/shacl#targetWhere",
    "http://www.w3.org/ns/shacl#inversePath",
    "http://www.w3.org/ns/shacl#alternativePath",
    "http://www.w3.org/ns/shacl#zeroOrMorePath",
    "http://www.w3.org/ns/shacl#oneOrMorePath",
    "http://www.w3.org/ns/shacl#zeroOrOnePath",
    "http://www.w3.org/ns/shacl#class",
    "http://www.w3.org/ns/shacl#datatype",
    "http://www.w3.org/ns/shacl#datatypes",
    "http://www.w3.org/ns/shacl#nodeKind",
    "http://www.w3.org/ns/shacl#IRI",
    "http://www.w3.org/ns/shacl#BlankNode",
    "http://www.w3.org/ns/shacl#Literal",
    "http://www.w3.org/ns/shacl#BlankNodeOrIRI",
    "http://www.w3.org/ns/shacl#BlankNodeOrLiteral",
    "http://www.w3.org/ns/shacl#IRIOrLiteral",
    "http://www.w3.org/ns/shacl#minCount",
    "http://www.w3.org/ns/shacl#maxCount",
    "http://www.w3.org/ns/shacl#minExclusive",
    "http://www.w3.org/ns/shacl#minInclusive",
    "http://www.w3.org/ns/shacl#maxExclusive",
    "http://www.w3.org/ns/shacl#maxInclusive",
    "http://www.w3.org/ns/shacl#minLength",
    "http://www.w3.org/ns/shacl#maxLength",
    "http://www.w3.org/ns/shacl#pattern",
    "http://www.w3.org/ns/shacl#flags",
    "http://www.w3.org/ns/shacl#languageIn",
    "http://www.w3.org/ns/shacl#uniqueLang",
    "http://www.w3.org/ns/shacl#singleLine",
    "http://www.w3.org/ns/shacl#equals",
    "http://www.w3.org/ns/shacl#disjoint",
    "http://www.w3.org/ns/shacl#lessThan",
    "http://www.w3.org/ns/shacl#lessThanOrEquals",
    "http://www.w3.org/ns/shacl#not",
    "http://www.w3.org/ns/shacl#and",
    "http://www.w3.org/ns/shacl#or",
    "http://www.w3.org/ns/shacl#xone",
    "http://www.w3.org/ns/shacl#node",
    "http://www.w3.org/ns/shacl#qualifiedValueShape",
    "http://www.w3.org/ns/shacl#qualifiedMinCount",
    "http://www.w3.org/ns/shacl#qualifiedMaxCount",
    "http://www.w3.org/ns/shacl#qualifiedValueShapesDisjoint",
    "http://www.w3.org/ns/shacl#closed",
    "http://www.w3.org/ns/shacl#ByTypes",
    "http://www.w3.org/ns/shacl#ignoredProperties",
    "http://www.w3.org/ns/shacl#hasValue",
    "http://www.w3.org/ns/shacl#in",
    "http://www.w3.org/ns/shacl#minListLength",
    "http://www.w3.org/ns/shacl#maxListLength",
    "http://www.w3.org/ns/shacl#memberShape",
    "http://www.w3.org/ns/shacl#uniqueMembers",
    "http://www.w3.org/ns/shacl#subsetOf",
    "http://www.w3.org/ns/shacl#uniqueValuesFor",
    "http://www.w3.org/ns/shacl#rootClass",
    "http://www.w3.org/ns/shacl#someValue",
    "http://www.w3.org/ns/shacl#reifierShape",
    "http://www.w3.org/ns/shacl#reificationRequired",
    "http://www.w3.org/ns/shacl#expression",
    "http://www.w3.org/ns/shacl#nodeByExpression",
    "http://www.w3.org/ns/shacl#sparqlExpr",
    "http://www.w3.org/ns/shacl#nodeShape",
    "http://www.w3.org/ns/shacl#shape",
    "http://www.w3.org/ns/shacl#sparql",
    "http://www.w3.org/ns/shacl#select",
    "http://www.w3.org/ns/shacl#ask",
    "http://www.w3.org/ns/shacl#prefixes",
    "http://www.w3.org/ns/shacl#declare",
    "http://www.w3.org/ns/shacl#prefix",
    "http://www.w3.org/ns/shacl#namespace",
    "http://www.w3.org/ns/shacl#parameter",
    "http://www.w3.org/ns/shacl#optional",
    "http://www.w3.org/ns/shacl#validator",
    "http://www.w3.org/ns/shacl#nodeValidator",
    "http://www.w3.org/ns/shacl#propertyValidator",
    "http://www.w3.org/ns/shacl#labelTemplate",
    "http://www.w3.org/ns/shacl#SPARQLConstraint",
    "http://www.w3.org/ns/shacl#SPARQLAskValidator",
    "http://www.w3.org/ns/shacl#SPARQLSelectValidator",
    "http://www.w3.org/ns/shacl#ConstraintComponent",
    "http://www.w3.org/ns/shacl#Parameter",
    "http://www.w3.org/ns/shacl#PrefixDeclaration",
    "http://www.w3.org/ns/shacl#this",
    "http://www.w3.org/ns/shacl#nodes",
    "http://www.w3.org/ns/shacl#filterShape",
    "http://www.w3.org/ns/shacl#union",
    "http://www.w3.org/ns/shacl#intersection",
    "http://www.w3.org/ns/shacl#rule",
    "http://www.w3.org/ns/shacl#TripleRule",
    "http://www.w3.org/ns/shacl#SPARQLRule",
    "http://www.w3.org/ns/shacl#subject",
    "http://www.w3.org/ns/shacl#predicate",
    "http://www.w3.org/ns/shacl#object",
    "http://www.w3.org/ns/shacl#construct",
    "http://www.w3.org/ns/shacl#condition",
    "http://www.w3.org/ns/shacl#ValidationReport",
    "http://www.w3.org/ns/shacl#ValidationResult",
    "http://www.w3.org/ns/shacl#conforms",
    "http://www.w3.org/ns/shacl#conformanceDisallows",
    "http://www.w3.org/ns/shacl#result",
    "http://www.w3.org/ns/shacl#focusNode",
    "http://www.w3.org/ns/shacl#value",
    "http://www.w3.org/ns/shacl#resultPath",
    "http://www.w3.org/ns/shacl#resultSeverity",
    "http://www.w3.org/ns/shacl#resultMessage",
    "http://www.w3.org/ns/shacl#sourceShape",
    "http://www.w3.org/ns/shacl#sourceConstraint",
    "http://www.w3.org/ns/shacl#sourceConstraintComponent",
    "http://www.w3.org/ns/shacl#detail",
    "http://www.w3.org/ns/shacl#shapesGraph",
    "http://www.w3.org/ns/shacl#entailment",
    "http://www.w3.org/ns/shacl#AndConstraintComponent",
    "http://www.w3.org/ns/shacl#ClassConstraintComponent",
    "http://www.w3.org/ns/shacl#ClosedConstraintComponent",
    "http://www.w3.org/ns/shacl#DatatypeConstraintComponent",
    "http://www.w3.org/ns/shacl#DisjointConstraintComponent",
    "http://www.w3.org/ns/shacl#EqualsConstraintComponent",
    "http://www.w3.org/ns/shacl#ExpressionConstraintComponent",
    "http://www.w3.org/ns/shacl#HasValueConstraintComponent",
    "http://www.w3.org/ns/shacl#InConstraintComponent",
    "http://www.w3.org/ns/shacl#LanguageInConstraintComponent",
    "http://www.w3.org/ns/shacl#LessThanConstraintComponent",
    "http://www.w3.org/ns/shacl#LessThanOrEqualsConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxCountConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxExclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxInclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxListLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#MemberShapeConstraintComponent",
    "http://www.w3.org/ns/shacl#MinCountConstraintComponent",
    "http://www.w3.org/ns/shacl#MinExclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MinInclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MinLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#MinListLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#NodeConstraintComponent",
    "http://www.w3.org/ns/shacl#NodeByExpressionConstraintComponent",
    "http://www.w3.org/ns/shacl#NodeKindConstraintComponent",
    "http://www.w3.org/ns/shacl#NotConstraintComponent",
    "http://www.w3.org/ns/shacl#OrConstraintComponent",
    "http://www.w3.org/ns/shacl#PatternConstraintComponent",
    "http://www.w3.org/ns/shacl#PropertyConstraintComponent",
    "http://www.w3.org/ns/shacl#QualifiedMaxCountConstraintComponent",
    "http://www.w3.org/ns/shacl#QualifiedMinCountConstraintComponent",
    "http://www.w3.org/ns/shacl#ReifierShapeConstraintComponent",
    "http://www.w3.org/ns/shacl#RootClassConstraintComponent",
    "http://www.w3.org/ns/shacl#SingleLineConstraintComponent",
    "http://www.w3.org/ns/shacl#SomeValueConstraintComponent",
    "http://www.w3.org/ns/shacl#SPARQLConstraintComponent",
    "http://www.w3.org/ns/shacl#SubsetOfConstraintComponent",
    "http://www.w3.org/ns/shacl#UniqueLangConstraintComponent",
    "http://www.w3.org/ns/shacl#UniqueMembersConstraintComponent",
    "http://www.w3.org/ns/shacl#UniqueValuesForConstraintComponent",
    "http://www.w3.org/ns/shacl#XoneConstraintComponent",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#type",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#first",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#List",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#Property",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#subject",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#predicate",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#object",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#reifies",
    "http://www.w3.org/2000/01/rdf-schema#subClassOf",
    "http://www.w3.org/2000/01/rdf-schema#subPropertyOf",
    "http://www.w3.org/2000/01/rdf-schema#Class",
    "http://www.w3.org/2000/01/rdf-schema#Literal",
    "http://www.w3.org/2000/01/rdf-schema#Resource",
    "http://www.w3.org/2000/01/rdf-schema#domain",
    "http://www.w3.org/2000/01/rdf-schema#range",
    "http://www.w3.org/2000/01/rdf-schema#label",
    "http://www.w3.org/2000/01/rdf-schema#comment",
    "http://www.w3.org/2001/XMLSchema#string",
    "http://www.w3.org/2001/XMLSchema#boolean",
    "http://www.w3.org/2001/XMLSchema#integer",
    "http://www.w3.org/2001/XMLSchema#decimal",
    "http://www.w3.org/2001/XMLSchema#float",
    "http://www.w3.org/2001/XMLSchema#double",
    "http://www.w3.org/2001/XMLSchema#date",
    "http://www.w3.org/2001/XMLSchema#dateTime",
    "http://www.w3.org/2001/XMLSchema#time",
    "http://www.w3.org/2001/XMLSchema#duration",
    "http://www.w3.org/2001/XMLSchema#anyURI",
    "http://www.w3.org/2001/XMLSchema#long",
    "http://www.w3.org/2001/XMLSchema#int",
    "http://www.w3.org/2001/XMLSchema#short",
    "http://www.w3.org/2001/XMLSchema#byte",
    "http://www.w3.org/2001/XMLSchema#nonNegativeInteger",
    "http://www.w3.org/2001/XMLSchema#positiveInteger",
    "http://www.w3.org/2001/XMLSchema#nonPositiveInteger",
    "http://www.w3.org/2001/XMLSchema#negativeInteger",
    "http://www.w3.org/2001/XMLSchema#unsignedLong",
    "http://www.w3.org/2001/XMLSchema#unsignedInt",
    "http://www.w3.org/2001/XMLSchema#unsignedShort",
    "http://www.w3.org/2001/XMLSchema#unsignedByte",
    "http://www.w3.org/2002/07/owl#imports",
    "http://www.w3.org/2002/07/owl#Class",
    "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#Manifest",
    "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#include",
    "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#entries",
    "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#action",
    "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#result",
    "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#status",
    "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#name",
    "http://www.w3.org/ns/shacl-test#Validate",
    "http://www.w3.org/ns/shacl-test#dataGraph",
    "http://www.w3.org/ns/shacl-test#shapesGraph",
    "http://www.w3.org/ns/shacl-test#approved",
    "http://www.w3.org/ns/shacl-test#proposed",
    "http://www.w3.org/ns/shacl-test#failure",
}};

// Field names are the local names; the namespace is added where two share one, and a trailing
// underscore where the local name is a C++ keyword.
struct EngineVocab {
  LocalTermId NodeShape = 0;
  LocalTermId PropertyShape = 1;
  LocalTermId ShapeClass = 2;
  LocalTermId property = 3;
  LocalTermId path = 4;
  LocalTermId deactivated = 5;
  LocalTermId severity = 6;
  LocalTermId message = 7;
  LocalTermId sh_name = 8;
  LocalTermId description = 9;
  LocalTermId order = 10;
  LocalTermId Violation = 11;
  LocalTermId Warning = 12;
  LocalTermId Info = 13;
  LocalTermId targetClass = 14;
  LocalTermId targetNode = 15;
  LocalTermId targetObjectsOf = 16;
  LocalTermId targetSubjectsOf = 17;
  LocalTermId target = 18;
  LocalTermId targetWhere = 19;
  LocalTermId inversePath = 20;
  LocalTermId alternativePath = 21;
  LocalTermId zeroOrMorePath = 22;
  LocalTermId oneOrMorePath = 23;
  LocalTermId zeroOrOnePath = 24;
  LocalTermId class_ = 25;
  LocalTermId datatype = 26;
  LocalTermId datatypes = 27;
  LocalTermId nodeKind = 28;
  LocalTermId IRI = 29;
  LocalTermId BlankNode = 30;
  LocalTermId sh_Literal = 31;
  LocalTermId BlankNodeOrIRI = 32;
  LocalTermId BlankNodeOrLiteral = 33;
  LocalTermId IRIOrLiteral = 34;
  LocalTermId minCount = 35;
  LocalTermId maxCount = 36;
  LocalTermId minExclusive = 37;
  LocalTermId minInclusive = 38;
  LocalTermId maxExclusive = 39;
  LocalTermId maxInclusive = 40;
  LocalTermId minLength = 41;
  LocalTermId maxLength = 42;
  LocalTermId pattern = 43;
  LocalTermId flags = 44;
  LocalTermId languageIn = 45;
  LocalTermId uniqueLang = 46;
  LocalTermId singleLine = 47;
  LocalTermId equals = 48;
  LocalTermId disjoint = 49;
  LocalTermId lessThan = 50;
  LocalTermId lessThanOrEquals = 51;
  LocalTermId not_ = 52;
  LocalTermId and_ = 53;
  LocalTermId or_ = 54;
  LocalTermId xone = 55;
  LocalTermId node = 56;
  LocalTermId qualifiedValueShape = 57;
  LocalTermId qualifiedMinCount = 58;
  LocalTermId qualifiedMaxCount = 59;
  LocalTermId qualifiedValueShapesDisjoint = 60;
  LocalTermId closed = 61;
  LocalTermId ByTypes = 62;
  LocalTermId ignoredProperties = 63;
  LocalTermId hasValue = 64;
  LocalTermId in_ = 65;
  LocalTermId minListLength = 66;
  LocalTermId maxListLength = 67;
  LocalTermId memberShape = 68;
  LocalTermId uniqueMembers = 69;
  LocalTermId subsetOf = 70;
  LocalTermId uniqueValuesFor = 71;
  LocalTermId rootClass = 72;
  LocalTermId someValue = 73;
  LocalTermId reifierShape = 74;
  LocalTermId reificationRequired = 75;
  LocalTermId expression = 76;
  LocalTermId nodeByExpression = 77;
  LocalTermId sparqlExpr = 78;
  LocalTermId nodeShape = 79;
  LocalTermId shape = 80;
  LocalTermId sparql = 81;
  LocalTermId select = 82;
  LocalTermId ask = 83;
  LocalTermId prefixes = 84;
  LocalTermId declare = 85;
  LocalTermId prefix = 86;
  LocalTermId namespace_ = 87;
  LocalTermId parameter = 88;
  LocalTermId optional = 89;
  LocalTermId validator = 90;
  LocalTermId nodeValidator = 91;
  LocalTermId propertyValidator = 92;
  LocalTermId labelTemplate = 93;
  LocalTermId SPARQLConstraint = 94;
  LocalTermId SPARQLAskValidator = 95;
  LocalTermId SPARQLSelectValidator = 96;
  LocalTermId ConstraintComponent = 97;
  LocalTermId Parameter = 98;
  LocalTermId PrefixDeclaration = 99;
  LocalTermId this_ = 100;
  LocalTermId nodes = 101;
  LocalTermId filterShape = 102;
  LocalTermId union_ = 103;
  LocalTermId intersection = 104;
  LocalTermId rule = 105;
  LocalTermId TripleRule = 106;
  LocalTermId SPARQLRule = 107;
  LocalTermId sh_subject = 108;
  LocalTermId sh_predicate = 109;
  LocalTermId sh_object = 110;
  LocalTermId construct = 111;
  LocalTermId condition = 112;
  LocalTermId ValidationReport = 113;
  LocalTermId ValidationResult = 114;
  LocalTermId conforms = 115;
  LocalTermId conformanceDisallows = 116;
  LocalTermId sh_result = 117;
  LocalTermId focusNode = 118;
  LocalTermId value = 119;
  LocalTermId resultPath = 120;
  LocalTermId resultSeverity = 121;
  LocalTermId resultMessage = 122;
  LocalTermId sourceShape = 123;
  LocalTermId sourceConstraint = 124;
  LocalTermId sourceConstraintComponent = 125;
  LocalTermId detail = 126;
  LocalTermId sh_shapesGraph = 127;
  LocalTermId entailment = 128;
  LocalTermId AndConstraintComponent = 129;
  LocalTermId ClassConstraintComponent = 130;
  LocalTermId ClosedConstraintComponent = 131;
  LocalTermId DatatypeConstraintComponent = 132;
  LocalTermId DisjointConstraintComponent = 133;
  LocalTermId EqualsConstraintComponent = 134;
  LocalTermId ExpressionConstraintComponent = 135;
  LocalTermId HasValueConstraintComponent = 136;
  LocalTermId InConstraintComponent = 137;
  LocalTermId LanguageInConstraintComponent = 138;
  LocalTermId LessThanConstraintComponent = 139;
  LocalTermId LessThanOrEqualsConstraintComponent = 140;
  LocalTermId MaxCountConstraintComponent = 141;
  LocalTermId MaxExclusiveConstraintComponent = 142;
  LocalTermId MaxInclusiveConstraintComponent = 143;
  LocalTermId MaxLengthConstraintComponent = 144;
  LocalTermId MaxListLengthConstraintComponent = 145;
  LocalTermId MemberShapeConstraintComponent = 146;
  LocalTermId MinCountConstraintComponent = 147;
  LocalTermId MinExclusiveConstraintComponent = 148;
  LocalTermId MinInclusiveConstraintComponent = 149;
  LocalTermId MinLengthConstraintComponent = 150;
  LocalTermId MinListLengthConstraintComponent = 151;
  LocalTermId NodeConstraintComponent = 152;
  LocalTermId NodeByExpressionConstraintComponent = 153;
  LocalTermId NodeKindConstraintComponent = 154;
  LocalTermId NotConstraintComponent = 155;
  LocalTermId OrConstraintComponent = 156;
  LocalTermId PatternConstraintComponent = 157;
  LocalTermId PropertyConstraintComponent = 158;
  LocalTermId QualifiedMaxCountConstraintComponent = 159;
  LocalTermId QualifiedMinCountConstraintComponent = 160;
  LocalTermId ReifierShapeConstraintComponent = 161;
  LocalTermId RootClassConstraintComponent = 162;
  LocalTermId SingleLineConstraintComponent = 163;
  LocalTermId SomeValueConstraintComponent = 164;
  LocalTermId SPARQLConstraintComponent = 165;
  LocalTermId SubsetOfConstraintComponent = 166;
  LocalTermId UniqueLangConstraintComponent = 167;
  LocalTermId UniqueMembersConstraintComponent = 168;
  LocalTermId UniqueValuesForConstraintComponent = 169;
  LocalTermId XoneConstraintComponent = 170;
  LocalTermId type = 171;
  LocalTermId first = 172;
  LocalTermId rest = 173;
  LocalTermId nil = 174;
  LocalTermId List = 175;
  LocalTermId langString = 176;
  LocalTermId Property = 177;
  LocalTermId rdf_subject = 178;
  LocalTermId rdf_predicate = 179;
  LocalTermId rdf_object = 180;
  LocalTermId reifies = 181;
  LocalTermId subClassOf = 182;
  LocalTermId subPropertyOf = 183;
  LocalTermId rdfs_Class = 184;
  LocalTermId rdfs_Literal = 185;
  LocalTermId Resource = 186;
  LocalTermId domain = 187;
  LocalTermId range = 188;
  LocalTermId label = 189;
  LocalTermId comment = 190;
  LocalTermId xsd_string = 191;
  LocalTermId xsd_boolean = 192;
  LocalTermId xsd_integer = 193;
  LocalTermId xsd_decimal = 194;
  LocalTermId xsd_float = 195;
  LocalTermId xsd_double = 196;
  LocalTermId xsd_date = 197;
  LocalTermId xsd_dateTime = 198;
  LocalTermId xsd_time = 199;
  LocalTermId xsd_duration = 200;
  LocalTermId xsd_anyURI = 201;
  LocalTermId xsd_long = 202;
  LocalTermId xsd_int = 203;
  LocalTermId xsd_short = 204;
  LocalTermId xsd_byte = 205;
  LocalTermId xsd_nonNegativeInteger = 206;
  LocalTermId xsd_positiveInteger = 207;
  LocalTermId xsd_nonPositiveInteger = 208;
  LocalTermId xsd_negativeInteger = 209;
  LocalTermId xsd_unsignedLong = 210;
  LocalTermId xsd_unsignedInt = 211;
  LocalTermId xsd_unsignedShort = 212;
  LocalTermId xsd_unsignedByte = 213;
  LocalTermId imports = 214;
  LocalTermId owl_Class = 215;
  LocalTermId Manifest = 216;
  LocalTermId include = 217;
  LocalTermId entries = 218;
  LocalTermId action = 219;
  LocalTermId mf_result = 220;
  LocalTermId status = 221;
  LocalTermId mf_name = 222;
  LocalTermId Validate = 223;
  LocalTermId dataGraph = 224;
  LocalTermId sht_shapesGraph = 225;
  LocalTermId approved = 226;
  LocalTermId proposed = 227;
  LocalTermId failure = 228;

  // Interns the IRIs into a fresh model; the ids come out as the constants above.
  static EngineVocab create(TermTable& terms);
};

}  // namespace quarn::shacl::adapted
