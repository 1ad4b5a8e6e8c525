// The native engine's constraint components, one table row per case: the data, the shapes, and
// every result the report must hold ("focus value Component", in report order).
#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

#include "shacl_fixture.h"

namespace quarn::engine::testing {
namespace {

struct Case {
  const char* name;
  const char* data;
  const char* shapes;
  std::vector<std::string> results;
};

// A node shape on :x whose values are the objects of :p.
#define ON_P(constraints) ":S a sh:NodeShape ; sh:targetNode :x ; sh:property [ sh:path :p ; " constraints " ] ."

const Case CASES[] = {
    // Term constraints.
    {"datatype string", ":x :p \"a\", \"b\"@en, \"c\"^^xsd:token .", ON_P("sh:datatype xsd:string"),
     {"x \"b\"@en Datatype", "x \"c\"^^<http://www.w3.org/2001/XMLSchema#token> Datatype"}},
    {"datatype integer forms", ":x :p \"12\"^^xsd:integer, \"+12\"^^xsd:integer, \"012\"^^xsd:integer, "
     "\"12.0\"^^xsd:integer, \" 12\"^^xsd:integer, \"\"^^xsd:integer, \"9223372036854775808\"^^xsd:integer .",
     ON_P("sh:datatype xsd:integer"),
     {"x \"\"^^<http://www.w3.org/2001/XMLSchema#integer> Datatype",
      "x \" 12\"^^<http://www.w3.org/2001/XMLSchema#integer> Datatype",
      "x \"12.0\"^^<http://www.w3.org/2001/XMLSchema#integer> Datatype",
      "x \"9223372036854775808\"^^<http://www.w3.org/2001/XMLSchema#integer> Datatype"}},
    {"datatype ranges", ":x :p \"127\"^^xsd:byte, \"128\"^^xsd:byte, \"18446744073709551615\"^^xsd:unsignedLong, "
     "\"18446744073709551616\"^^xsd:unsignedLong, \"9223372036854775808\"^^xsd:nonNegativeInteger .",
     ON_P("sh:datatype ( xsd:byte xsd:unsignedLong xsd:nonNegativeInteger )"),
     {"x \"128\"^^<http://www.w3.org/2001/XMLSchema#byte> Datatype",
      "x \"18446744073709551616\"^^<http://www.w3.org/2001/XMLSchema#unsignedLong> Datatype"}},
    {"datatype boolean double dateTimeStamp",
     ":x :p \"1\"^^xsd:boolean, \"TRUE\"^^xsd:boolean, \"1e3\"^^xsd:double, \"INF\"^^xsd:double, "
     "\"nan\"^^xsd:double, \"1,5\"^^xsd:double, \"2024-01-01T10:00:00\"^^xsd:dateTimeStamp .",
     ON_P("sh:datatype ( xsd:boolean xsd:double xsd:dateTimeStamp )"),
     {"x \"1,5\"^^<http://www.w3.org/2001/XMLSchema#double> Datatype",
      "x \"TRUE\"^^<http://www.w3.org/2001/XMLSchema#boolean> Datatype"}},
    {"class through subclasses", ":x :p :y, \"lit\" . :y a :C . :C rdfs:subClassOf :B . :B rdfs:subClassOf :A .",
     ON_P("sh:class :A"), {"x \"lit\" Class"}},
    {"nodeKind", ":x :p rdf:type, _:b, <<( :a :b :c )>> .", ON_P("sh:nodeKind sh:BlankNodeOrIRI"),
     {"x <<( <http://ex.org/a> <http://ex.org/b> <http://ex.org/c> )>> NodeKind"}},
    {"min and max count", ":x :q 1 .", ON_P("sh:minCount 1") " :T a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path :q ; sh:maxCount 0 ] .", {"x - MinCount", "x - MaxCount"}},
    {"lengths in code points", ":x :p \"\\u00e9\\u00e9\\u00e9\", _:b .", ON_P("sh:minLength 3"), {"x _ MinLength"}},
    {"pattern searches", ":x :p \"abc\", :xbx, \"zzz\" .", ON_P("sh:pattern \"b\""), {"x \"zzz\" Pattern"}},
    {"pattern flags", ":x :p \"ABC\" .", ON_P("sh:pattern \"^a\" ; sh:flags \"iq\""), {}},
    {"languageIn", ":x :p \"a\"@en-GB, \"b\"@EN, \"c\"@eng, \"d\", \"e\"@en--ltr .", ON_P("sh:languageIn ( \"en\" )"),
     {"x \"c\"@eng LanguageIn", "x \"d\" LanguageIn"}},
    {"languageIn star is no wildcard", ":x :p \"a\"@de .", ON_P("sh:languageIn ( \"*\" )"), {"x \"a\"@de LanguageIn"}},
    {"uniqueLang", ":x :p \"a\"@en, \"b\"@en, \"c\"@fr, \"d\"@fr, \"e\" .", ON_P("sh:uniqueLang true"),
     {"x - UniqueLang", "x - UniqueLang"}},
    {"singleLine", ":x :p \"a\\rb\", \"ok\", :iri .", ON_P("sh:singleLine true"),
     {"x iri SingleLine", "x \"a\\rb\" SingleLine"}},
    {"hasValue without values", "", ON_P("sh:hasValue :v"), {"x - HasValue"}},
    {"in by identity", ":x :p 1, \"01\"^^xsd:integer .", ON_P("sh:in ( 1 )"),
     {"x \"01\"^^<http://www.w3.org/2001/XMLSchema#integer> In"}},
    {"rootClass", ":x :p :R, :C, :D . :C rdfs:subClassOf :B . :B rdfs:subClassOf :R .", ON_P("sh:rootClass :R"),
     {"x D RootClass"}},
    // Ranges and pairs.
    {"minInclusive", ":x :p 5, 4, 5.0, \"5\", :i .", ON_P("sh:minInclusive 5"),
     {"x \"4\"^^<http://www.w3.org/2001/XMLSchema#integer> MinInclusive", "x i MinInclusive", "x \"5\" MinInclusive"}},
    {"maxExclusive", ":x :p 9.99, 1e1 .", ON_P("sh:maxExclusive 10"),
     {"x \"1e1\"^^<http://www.w3.org/2001/XMLSchema#double> MaxExclusive"}},
    {"nan bound", ":x :p 1 .", ON_P("sh:minInclusive \"NaN\"^^xsd:double"), {"x \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> MinInclusive"}},
    {"dateTime with and without timezone", ":x :p \"2024-01-01T10:00:00\"^^xsd:dateTime, \"2024-01-02T00:00:00\"^^xsd:dateTime .",
     ON_P("sh:minInclusive \"2024-01-01T00:00:00Z\"^^xsd:dateTime"),
     {"x \"2024-01-01T10:00:00\"^^<http://www.w3.org/2001/XMLSchema#dateTime> MinInclusive"}},
    {"strings byte-wise", ":x :p \"c\", \"a\", \"b\"@en .", ON_P("sh:minInclusive \"b\""),
     {"x \"a\" MinInclusive", "x \"b\"@en MinInclusive"}},
    {"ill-formed numbers compare as text", ":x :p \"abc\"^^xsd:integer .", ON_P("sh:maxInclusive \"10\"^^xsd:integer"),
     {"x \"abc\"^^<http://www.w3.org/2001/XMLSchema#integer> MaxInclusive"}},
    {"float zeros are equal", ":x :p \"-0\"^^xsd:float .",
     ON_P("sh:maxExclusive \"0\"^^xsd:float") " :T a sh:NodeShape ; sh:targetNode :x ; sh:property [ sh:path :p ; sh:minInclusive \"0\"^^xsd:float ] .",
     {"x \"-0\"^^<http://www.w3.org/2001/XMLSchema#float> MaxExclusive"}},
    {"lessThan pairs", ":x :p 5 ; :end 3, 7 .", ON_P("sh:lessThan :end"), {"x \"5\"^^<http://www.w3.org/2001/XMLSchema#integer> LessThan"}},
    {"lessThanOrEquals across numeric types", ":x :p 3 ; :end 3.0e0 .", ON_P("sh:lessThanOrEquals :end") " :T a sh:NodeShape ; sh:targetNode :x ; sh:property [ sh:path :p ; sh:lessThan :end ] .",
     {"x \"3\"^^<http://www.w3.org/2001/XMLSchema#integer> LessThan"}},
    {"language-tagged strings are not ordered", ":x :p \"a\"@en ; :end \"b\"@en .", ON_P("sh:lessThan :end"),
     {"x \"a\"@en LessThan"}},
    {"equals both ways", ":x :p :a, :b ; :q :b, :c .", ON_P("sh:equals :q"), {"x a Equals", "x c Equals"}},
    {"equals without values", ":x :q :c .", ON_P("sh:equals :q"), {"x c Equals"}},
    {"disjoint and subsetOf", ":x :p :a, :b ; :q :b .", ON_P("sh:disjoint :q ; sh:subsetOf :q"),
     {"x b Disjoint", "x a SubsetOf"}},
    // Shape-based.
    {"not of an empty shape", ":x :p :a .", ON_P("sh:not :Empty") " :Empty a sh:NodeShape .", {"x a Not"}},
    {"empty and or xone", ":x :p :a .", ON_P("sh:and () ; sh:or () ; sh:xone ()"), {"x a Or", "x a Xone"}},
    {"xone conforming to both", ":x :p :a . :a a :C .", ON_P("sh:xone ( :A :B )") " :A sh:class :C . :B sh:class :C .",
     {"x a Xone"}},
    {"node fails on an Info result", ":x :p :a .", ON_P("sh:node :N") " :N sh:class :C ; sh:severity sh:Info .",
     {"x a Node"}},
    {"qualified counts with a sibling", ":x :p :a, :b . :a a :C . :b a :C, :D .",
     ":S a sh:NodeShape ; sh:targetNode :x ; sh:property :P1, :P2 . "
     ":P1 sh:path :p ; sh:qualifiedValueShape [ sh:class :C ] ; sh:qualifiedMinCount 2 ; sh:qualifiedValueShapesDisjoint true . "
     ":P2 sh:path :p ; sh:qualifiedValueShape [ sh:class :D ] ; sh:qualifiedMinCount 1 .",
     {"x - QualifiedMinCount"}},
    {"qualified siblings sharing one shape", ":x :p :a . :x :q :b . :a a :C . :b a :C .",
     ":S a sh:NodeShape ; sh:targetNode :x ; sh:property :P1, :P2 . "
     ":P1 sh:path :p ; sh:qualifiedValueShape :V ; sh:qualifiedMinCount 1 ; sh:qualifiedValueShapesDisjoint true . "
     ":P2 sh:path :q ; sh:qualifiedValueShape :V ; sh:qualifiedMinCount 1 ; sh:qualifiedValueShapesDisjoint true . "
     ":V sh:class :C .",
     {}},
    {"qualified with no values", "", ON_P("sh:qualifiedValueShape [ sh:class :C ] ; sh:qualifiedMinCount 1 ; sh:qualifiedMaxCount 0"),
     {"x - QualifiedMinCount"}},
    {"someValue without values", "", ON_P("sh:someValue :N") " :N sh:class :C .", {"x - SomeValue"}},
    {"nodeByExpression checks the focus node", ":x :p :a, :b .", ON_P("sh:nodeByExpression :N") " :N sh:class :C .",
     {"x x NodeByExpression"}},
    {"reifierShape", ":x :p :a, :b, :c . :r1 rdf:reifies <<( :x :p :b )>> . :r2 rdf:reifies <<( :x :p :c )>> . "
     ":r3 rdf:reifies <<( :x :p :c )>> . :r2 a :R . :r1 a :R .",
     ON_P("sh:reifierShape :RS ; sh:reificationRequired true") " :RS sh:class :R .", {"x a ReifierShape", "x c ReifierShape"}},
    // Lists.
    {"list lengths on rdf:nil", ":x :p rdf:nil .", ON_P("sh:minListLength 1 ; sh:maxListLength 0"),
     {"x nil MinListLength"}},
    {"ill-formed lists", ":x :p _:l1, _:l2 . _:l1 rdf:first 1, 2 ; rdf:rest rdf:nil . _:l2 rdf:first 1 ; rdf:rest _:l2 .",
     ON_P("sh:maxListLength 5"), {"x _ MaxListLength", "x _ MaxListLength"}},
    // Closed shapes.
    {"closed", ":x :p 1 ; rdf:type :C ; :q 2 .",
     ":S a sh:NodeShape ; sh:targetNode :x ; sh:closed true ; sh:ignoredProperties ( rdf:type ) ; "
     "sh:property [ sh:path :p ] ; sh:property [ sh:path [ sh:inversePath :r ] ] .",
     {"x \"2\"^^<http://www.w3.org/2001/XMLSchema#integer> Closed"}},
    {"closed by types", ":x a :C ; :p 1 ; :q 2 ; :z 3 .",
     ":CS a sh:NodeShape ; sh:targetClass :C ; sh:property [ sh:path :p ] ; sh:node :D . "
     ":D sh:property [ sh:path :q ] . "
     ":T a sh:NodeShape ; sh:targetNode :x ; sh:closed sh:ByTypes .",
     {"x \"3\"^^<http://www.w3.org/2001/XMLSchema#integer> Closed"}},
    // Property paths: what each form reaches (sh:in () reports every value node).
    {"alternative naming one predicate twice", ":x :p :a, :b .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path [ sh:alternativePath ( :p :p ) ] ; sh:in () ] .", {"x a In", "x b In"}},
    {"a literal path reaches nothing", ":x :p :a .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path \"p\" ; sh:minCount 1 ] .", {"x - MinCount"}},
    {"inverse", ":a :p :x . :x :p :b .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path [ sh:inversePath :p ] ; sh:in () ] .", {"x a In"}},
    {"sequence", ":x :p :a . :a :q :b . :x :q :c .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path ( :p :q ) ; sh:in () ] .", {"x b In"}},
    {"closures from a node without edges", "", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path [ sh:zeroOrMorePath :p ] ; sh:in () ] ; "
     "sh:property [ sh:path [ sh:oneOrMorePath :p ] ; sh:in () ] .", {"x x In"}},
    {"closures over a self-loop", ":x :p :x .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path [ sh:zeroOrMorePath :p ] ; sh:in () ] ; "
     "sh:property [ sh:path [ sh:oneOrMorePath :p ] ; sh:in () ] .", {"x x In", "x x In"}},
    {"zeroOrOne", ":x :p :a . :a :p :b .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path [ sh:zeroOrOnePath :p ] ; sh:in () ] .", {"x x In", "x a In"}},
    {"alternative of rdf:nil", ":x :p :a .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path [ sh:alternativePath () ] ; sh:minCount 1 ] .", {"x - MinCount"}},
    {"the first path form wins", ":a :p :x . :x :p :b .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path [ sh:inversePath :p ; sh:zeroOrMorePath :p ] ; sh:in () ] .", {"x a In"}},
    {"a list node is a sequence", ":x :p :a . :a :p :b .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path _:l ; sh:in () ] . _:l rdf:first :p ; rdf:rest ( :p ) ; sh:inversePath :p .",
     {"x b In"}},
    // Lists of the shapes graph end quietly at a node without rdf:first or rdf:rest.
    {"a list cut short", ":x :p 1, 2, 3 .", ":S a sh:NodeShape ; sh:targetNode :x ; "
     "sh:property [ sh:path :p ; sh:in _:l ] . _:l rdf:first 1 ; rdf:rest _:m . _:m rdf:first 2 .",
     {"x \"3\"^^<http://www.w3.org/2001/XMLSchema#integer> In"}},
    // Targets and the driver.
    {"targetWhere", ":a a :C ; :p 1 . :b a :C . :c :p 1 .",
     ":S a sh:NodeShape ; sh:targetWhere :W ; sh:class :D . :W sh:class :C ; sh:property [ sh:path :p ; sh:minCount 1 ] .",
     {"a a Class"}},
    {"targetWhere on a property shape takes every subject and object", ":a :p :c . :c a :C .",
     ":S a sh:NodeShape ; sh:targetWhere :W ; sh:class :D . :W sh:path :p ; sh:class :C .",
     {"C C Class", "a a Class", "c c Class"}},
    {"uniqueValuesFor", ":x1 a :K ; :a 1 ; :b 2 . :x2 a :K ; :a 1 ; :b 2 . :x3 a :K ; :a 1 ; :b 3 . :x4 a :K ; :a 1 . "
     ":x5 a :K ; :a 7, 8 ; :b 9 . :x6 a :K ; :a 8 ; :b 9 .",
     ":S a sh:NodeShape ; sh:targetClass :K ; sh:uniqueValuesFor ( :a :b ) .",
     {"x1 - UniqueValuesFor", "x2 - UniqueValuesFor", "x5 - UniqueValuesFor", "x6 - UniqueValuesFor"}},
    {"sh:shape in the data", ":n sh:shape :S . :m sh:shape :Other .", ":S a sh:NodeShape ; sh:class :C .", {"n n Class"}},
    {"deactivated shape", ":x :p 1 .", ON_P("sh:maxCount 0") " :S sh:deactivated \"true\"@en .", {}},
    {"deactivated by a boolean 1 is not", ":x :q 1 .", ":S a sh:NodeShape ; sh:targetNode :x ; sh:deactivated \"1\"^^xsd:boolean ; sh:class :C .",
     {"x x Class"}},
};

class Components : public ::testing::TestWithParam<Case> {};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Results come in the order of the values' ids, which a table cannot spell: compared sorted.
TEST_P(Components, ReportsExactlyTheseResults) {
  const Case& c = GetParam();
  std::vector<std::string> got = validate_texts(c.data, c.shapes);
  std::vector<std::string> expected = c.results;
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << c.shapes;
}

INSTANTIATE_TEST_SUITE_P(Native, Components, ::testing::ValuesIn(CASES),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quarn::engine::testing
