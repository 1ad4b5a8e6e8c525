// The native shape compiler seen through what validation reports (parameters read, ignored or
// refused, per-constraint annotations) and through the compiled shapes (discovery, order of
// the targeted shapes), with the refusals and limits that keep a shapes graph from running away.
#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

#include "../forwarding_storage.h"
#include "core/well_known.h"
#include "shacl_fixture.h"

namespace quarn::engine::testing {
namespace {

struct Case {
  const char* name;
  const char* data;
  const char* shapes;
  std::vector<std::string> results;  // with severity, path, details and messages
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

#define ON_X ":S a sh:NodeShape ; sh:targetNode :x ; "
#define INT(n) "\"" #n "\"^^<http://www.w3.org/2001/XMLSchema#integer>"

const Case PARAMETERS[] = {
    {"counts with a sign or leading zeros", ":x :p 1 .",
     ON_X "sh:property [ sh:path :p ; sh:minCount \"+2\" ] , [ sh:path :p ; sh:minCount \"002\"^^xsd:string ] .",
     {"x - MinCount severity=Violation path=p", "x - MinCount severity=Violation path=p"}},
    {"malformed counts are absent", ":x :p 1 .",
     ON_X "sh:property [ sh:path :p ; sh:maxCount -1 ] , [ sh:path :p ; sh:maxCount 2.0 ] , "
     "[ sh:path :p ; sh:maxCount :zero ] , [ sh:path :p ; sh:maxCount \"two\" ] .",
     {}},
    {"class of the empty list names rdf:nil", "", ON_X "sh:class () .", {"x x Class severity=Violation"}},
    {"nodeKind members", ":x :p \"l\" .",
     ON_X "sh:property [ sh:path :p ; sh:nodeKind :Other ] , [ sh:path :p ; sh:nodeKind ( sh:IRI :Other ) ] .",
     {"x \"l\" NodeKind severity=Violation path=p"}},
    {"qualified bounds", ":x :p :a .",
     ON_X "sh:property [ sh:path :p ; sh:qualifiedValueShape [ sh:class :C ] ; sh:qualifiedMinCount 1 ; "
     "sh:qualifiedMaxCount 2 ] , [ sh:path :p ; sh:qualifiedValueShape [ sh:class :C ] ] .",
     {"x - QualifiedMinCount severity=Violation path=p"}},
    {"closed false ignores its properties", ":x :q 1 .", ON_X "sh:closed false ; sh:ignoredProperties ( :p ) .", {}},
    {"in of a non-list is empty", ":x :p 1 .", ON_X "sh:property [ sh:path :p ; sh:in :notAList ] .",
     {"x " INT(1) " In severity=Violation path=p"}},
    {"and of a non-list passes, or of a non-list fails", ":x :p 1 .",
     ON_X "sh:property [ sh:path :p ; sh:and :notAList ; sh:or :notAList ] .",
     {"x " INT(1) " Or severity=Violation path=p"}},
    {"nodeByExpression skips a literal", "", ON_X "sh:nodeByExpression \"C\" .", {}},
    {"severity and messages of the shape", "", ON_X "sh:class :C ; sh:severity :Mine ; sh:message \"m\" .",
     {"x x Class severity=Mine message=\"m\""}},
    {"rules and labels are accepted and ignored", "",
     ON_X "sh:name \"n\" ; sh:description \"d\" ; sh:order 1 ; sh:group :g ; sh:rule [ ] ; sh:class :C .",
     {"x x Class severity=Violation"}},
    {"a prefix that only looks like SHACL is not SHACL", "",
     ON_X "<http://www.w3.org/ns/shaclish> 1 ; <http://www.w3.org/ns/shacl#> 2 ; sh:class :C .",
     {"x x Class severity=Violation"}},
    {"shape discovery: typed, targeted or with a path", ":x a :K ; :p 1 .",
     ":K a rdfs:Class, sh:NodeShape ; sh:property [ sh:path :p ; sh:maxCount 0 ] . "
     ":Only sh:targetWhere :W ; sh:class :Nothing . :W sh:class :K .",
     {"x - MaxCount severity=Violation path=p", "x x Class severity=Violation"}},
    {"an implicit class target needs rdf:type rdfs:Class itself", ":x a :K .",
     ":K a :Meta, sh:NodeShape ; sh:class :Nothing . :Meta rdfs:subClassOf rdfs:Class .", {}},
    {"property shape class targets itself", ":x a :K ; :p 1 .",
     ":K a rdfs:Class, sh:PropertyShape ; sh:path :p ; sh:maxCount 0 .",
     {"x - MaxCount severity=Violation path=p"}},
    {"shape class", ":x a :K .", ":K a sh:ShapeClass ; sh:class :Nothing .", {"x x Class severity=Violation"}},
    {"a class alone is no shape", ":x a :K .", ":K a rdfs:Class ; sh:class :Nothing .", {}},
    // Per-constraint annotations: reifiers of the triples that state a constraint.
    {"annotation severity", "",
     ON_X "sh:minCount 1 ; sh:property [ sh:path :p ; sh:minCount 1 ] . "
     ":r1 rdf:reifies <<( :S sh:class :C )>> ; sh:severity sh:Warning . :S sh:class :C .",
     {"x x Class severity=Warning", "x - MinCount severity=Violation path=p"}},
    {"the last reifier decides severity and messages", "",
     ON_X "sh:class :C . :r1 rdf:reifies <<( :S sh:class :C )>> ; sh:severity sh:Warning . "
     ":r2 rdf:reifies <<( :S sh:class :C )>> ; sh:message \"later\" .",
     {"x x Class severity=Violation message=\"later\""}},
    {"annotations of a value name that value", ":x :p 5 .",
     ":S a sh:NodeShape ; sh:targetNode 5 ; sh:minInclusive 6 ; sh:maxInclusive 1 . "
     ":r rdf:reifies <<( :S sh:minInclusive 5 )>>, <<( :S sh:maxInclusive 1 )>> ; sh:severity sh:Info .",
     {INT(5) " " INT(5) " MinInclusive severity=Violation", INT(5) " " INT(5) " MaxInclusive severity=Info"}},
    {"an annotation of sh:node reaches sh:property results", "",
     ON_X "sh:property :P . :P sh:path :p ; sh:minCount 1 . :r rdf:reifies <<( :S sh:node :P )>> ; sh:severity sh:Debug .",
     {"x - MinCount severity=Debug path=p"}},
    {"a deactivating annotation", "",
     ON_X "sh:class :C ; sh:minCount 1 . :r rdf:reifies <<( :S sh:class :C )>> ; sh:deactivated true .", {}},
    // Details of the list components.
    {"uniqueMembers details", ":x :p ( :a :b :a :c :b ) .",
     ON_X "sh:property [ sh:path :p ; sh:uniqueMembers true ] .",
     {"x _ UniqueMembers severity=Violation path=p [x a UniqueMembers] [x b UniqueMembers]"}},
    {"memberShape details", ":x :p ( :a 1 2 ) .",
     ON_X "sh:property [ sh:path :p ; sh:memberShape :M ] . :M sh:nodeKind sh:IRI .",
     {"x _ MemberShape severity=Violation path=p [" INT(1) " " INT(1) " NodeKind] [" INT(2) " " INT(2) " NodeKind]"}},
    {"closed reports the offending predicate as path", ":x :q 1 .", ON_X "sh:closed true .",
     {"x " INT(1) " Closed severity=Violation path=q"}},
};

class Parameters : public ::testing::TestWithParam<Case> {};

TEST_P(Parameters, ReportsExactlyTheseResults) {
  const Case& c = GetParam();
  std::vector<std::string> got = validate_texts(c.data, c.shapes, true);
  std::vector<std::string> expected = c.results;
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << c.shapes;
}

INSTANTIATE_TEST_SUITE_P(Native, Parameters, ::testing::ValuesIn(PARAMETERS), name_of);

struct Refusal {
  const char* name;
  const char* data;
  const char* shapes;
  const char* error;  // the whole text, or its start when it ends in "..."
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

std::string nested_paths(int levels) {
  std::string path = ":p";
  for (int i = 0; i < levels; ++i) path = "[ sh:zeroOrOnePath " + path + " ]";
  return path;
}

std::string node_chain(int links) {
  std::string out;
  for (int i = 0; i < links; ++i) {
    out += ":N" + std::to_string(i) + " sh:node :N" + std::to_string(i + 1) + " .\n";
  }
  return out;
}

const std::string PATH_32 = ON_X "sh:property [ sh:path " + nested_paths(32) + " ; sh:maxCount 9 ] .";
const std::string PATH_33 = ON_X "sh:property [ sh:path " + nested_paths(33) + " ; sh:maxCount 9 ] .";
const std::string COMPILE_CHAIN = ON_X "sh:node :N0 .\n" + node_chain(1200);
// :x :next :x1 ... a data chain that a property shape follows back into its own node shape:
// each link is two nesting levels (sh:property, then sh:node).
std::string data_chain(int links) {
  std::string out;
  for (int i = 0; i < links; ++i) {
    out += ":d" + std::to_string(i) + " :next :d" + std::to_string(i + 1) + " .\n";
  }
  return out;
}
const std::string CHAIN_SHAPE =
    ":L a sh:NodeShape ; sh:targetNode :d0 ; sh:property [ sh:path :next ; sh:node :L ] .";
const std::string CHAIN_23 = data_chain(23);  // the last value node checked at depth 47
const std::string CHAIN_24 = data_chain(24);

const Refusal REFUSALS[] = {
    {"SHACL-SPARQL", "", ON_X "sh:sparql [ ] .",
     "unsupported: sh:sparql is not implemented by engine=\"native\"; validate with "
     "engine=\"adapted\" instead"},
    {"a parameter of a declared component", "",
     ":Mine a sh:ConstraintComponent ; sh:parameter [ sh:path :mine ] ; "
     "sh:validator [ sh:ask \"ASK { FILTER (false) }\" ] . " ON_X ":other 1 ; :mine 1 .",
     "unsupported: <http://ex.org/mine>, a parameter of a constraint component the shapes graph "
     "declares, is not implemented by engine=\"native\"; validate with engine=\"adapted\" "
     "instead"},
    {"a custom target on a shape known by it alone", "", ":S sh:target [ a :Mine ] ; sh:class :C .",
     "unsupported: sh:target is not implemented by engine=\"native\"; validate with "
     "engine=\"adapted\" instead"},
    {"a node expression to evaluate", "", ON_X "sh:nodeByExpression [ sh:class :C ] .",
     "unsupported: sh:nodeByExpression with a node expression is not implemented by "
     "engine=\"native\"; validate with engine=\"adapted\" instead"},
    {"a misspelt parameter", "", ON_X "sh:minCOunt 1 .",
     "unsupported: sh:minCOunt is not implemented by engine=\"native\"; validate with "
     "engine=\"adapted\" instead"},
    {"a pattern RE2 refuses", "", ON_X "sh:pattern \"(\" .",
     "ill-formed shapes graph: sh:pattern ( does not compile: missing ): ("},
    {"a path nesting 33 deep", "", PATH_33.c_str(),
     "ill-formed shapes graph: property path nests more than 32 deep"},
    {"a blank path without expression", "", ON_X "sh:property [ sh:path [ :p 1 ] ; sh:minCount 1 ] .",
     "ill-formed shapes graph: sh:path is a blank node with no recognised path expression"},
    {"inverse of a compound path", "", ON_X "sh:property [ sh:path [ sh:inversePath ( :p :q ) ] ; sh:minCount 1 ] .",
     "unsupported: sh:inversePath over a compound path"},
    {"a shape that is its own node", "", ON_X "sh:node :S .", "shape references nest more than 48 deep"},
    {"a data chain one link too long", CHAIN_24.c_str(), CHAIN_SHAPE.c_str(),
     "shape references nest more than 48 deep"},
    {"a looping list", "", ON_X "sh:in _:l . _:l rdf:first 1 ; rdf:rest _:m . _:m rdf:first 2 ; rdf:rest _:l .",
     "ill-formed shapes graph: a list comes back to node ..."},
    {"shapes nesting too deep to compile", "", COMPILE_CHAIN.c_str(),
     "ill-formed shapes graph: shape references nest more than 256 deep in the shapes graph"},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, FailTheValidation) {
  const Refusal& r = GetParam();
  std::vector<std::string> got = validate_texts(r.data, r.shapes);
  ASSERT_EQ(got.size(), 1u);
  std::string expected = std::string("error: ") + r.error;
  if (expected.ends_with("...")) {
    EXPECT_TRUE(got[0].starts_with(expected.substr(0, expected.size() - 3))) << got[0];
  } else {
    EXPECT_EQ(got[0], expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Native, Refusals, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(NativeLimits, ThePathAndNestingLimitsThemselvesPass) {
  EXPECT_EQ(validate_texts(":x :p 1 .", PATH_32), std::vector<std::string>{});
  EXPECT_EQ(validate_texts(CHAIN_23, CHAIN_SHAPE), std::vector<std::string>{});
  // :S and :N0 to :N254 are 256 shapes compiled one inside the other; one more is refused.
  for (int links : {254, 255}) {
    auto storage = shacl_store("", ON_X "sh:node :N0 .\n" + node_chain(links));
    auto compiled = shacl::native::compile_shapes(*storage, shacl_graphs(*storage));
    EXPECT_EQ(compiled.has_value(), links == 254) << links;
  }
}

// Class walks that would stop at 10,000 classes fail instead of answering from a part.
TEST(NativeLimits, ClassWalksBeyondTenThousandClassesFail) {
  std::string chain;
  for (int i = 0; i < 10'050; ++i) {
    chain += ":c" + std::to_string(i + 1) + " rdfs:subClassOf :c" + std::to_string(i) + " .\n";
  }
  std::string error = "error: unsupported: a class hierarchy walk reaches more than 10000 classes";
  EXPECT_EQ(validate_texts(chain + ":y a :c10050 .", ":S a sh:NodeShape ; sh:targetClass :c0 ; sh:class :K ."),
            std::vector<std::string>{error});
  EXPECT_EQ(validate_texts(chain + ":x :p :y . :y a :c10050 .",
                           ON_X "sh:property [ sh:path :p ; sh:class :K ] ."),
            std::vector<std::string>{error});
  // A class reached before the walk would be cut still decides.
  EXPECT_EQ(validate_texts(chain + ":x :p :y . :y a :c10050 .",
                           ON_X "sh:property [ sh:path :p ; sh:class :c10000 ] ."),
            std::vector<std::string>{});
  std::string types = ":y a ";
  for (int i = 0; i < 10'000; ++i) types += (i ? ", :t" : ":t") + std::to_string(i);
  EXPECT_EQ(validate_texts(types + " . :x :p :y .", ON_X "sh:property [ sh:path :p ; sh:class :K ] ."),
            std::vector<std::string>{"error: unsupported: a node has 10000 or more rdf:type values"});
}

TEST(NativeLimits, ListsLongerThanTheLimitFail) {
  std::string list = "( ";
  for (int i = 0; i <= 100'000; ++i) list += std::to_string(i) + " ";
  EXPECT_EQ(validate_texts("", ON_X "sh:in " + list + ") ."),
            std::vector<std::string>{
                "error: ill-formed shapes graph: a list holds more than 100000 members"});
}

TEST(NativeLimits, TheWorkBudgetEndsARun) {
  auto storage = shacl_store(":x :p :a, :b, :c .", ON_X "sh:property [ sh:path :p ; sh:class :C ] .");
  EXPECT_EQ(shacl_results(*storage, false, 1000).size(), 3u);
  EXPECT_EQ(shacl_results(*storage, false, 2),
            std::vector<std::string>{
                "error: unsupported: the validation needs more work than its budget allows; "
                "simplify the shapes or validate less data at once"});
}

// A shape referred to from every level twice over is checked once per node, and a repeat
// deeper down still fails where checking anew would.
TEST(NativeNesting, SharedShapesAreCheckedOncePerNode) {
  std::string fan = ON_X "sh:node :F0 .\n";
  for (int i = 0; i < 40; ++i) {
    fan += ":F" + std::to_string(i) + " sh:and ( :F" + std::to_string(i + 1) + " :F" +
           std::to_string(i + 1) + " ) .\n";
  }
  auto storage = shacl_store("", fan + ":F40 sh:class :C .");
  EXPECT_EQ(shacl_results(*storage, false, 10'000), std::vector<std::string>{"x x Node"});
  // :B (which :x conforms to) is reached at depth 1 and again at depth 46, where the three
  // levels below it no longer fit.
  std::string deep = ON_X "sh:and ( :B :A0 ) .\n";
  for (int i = 0; i < 44; ++i) deep += ":A" + std::to_string(i) + " sh:node :A" + std::to_string(i + 1) + " .\n";
  deep += ":A44 sh:node :B . :B sh:node :B1 . :B1 sh:node :B2 . :B2 sh:node :B3 . :B3 sh:class :C .";
  EXPECT_EQ(validate_texts(":x a :C .", deep),
            std::vector<std::string>{"error: shape references nest more than 48 deep"});
}

TEST(NativeDiscovery, TargetedShapesComeIriFirstAndOnce) {
  auto storage = shacl_store("", ":S a sh:NodeShape ; sh:targetClass :C . "
                                 "[] a sh:NodeShape ; sh:targetNode :n . "
                                 ":T sh:targetNode :n ; sh:property [ sh:path :p ] .");
  auto compiled = shacl::native::compile_shapes(*storage, shacl_graphs(*storage));
  ASSERT_TRUE(compiled.has_value());
  const auto& ir = compiled->ir;
  std::vector<std::string> targeted;
  for (auto index : ir.targeted) targeted.push_back(short_form(*storage, ir.shape_list[index].node));
  EXPECT_EQ(targeted, (std::vector<std::string>{"S", "T", "_"}));
  EXPECT_EQ(ir.shape_list.size(), 4u);  // S, T, the blank node shape and T's property shape
  EXPECT_EQ(ir.class_targets.size(), 1u);
}

// A store whose dictionary fails for literals: a shape parameter it cannot read fails the
// compilation instead of vanishing.
class LiteralsFail final : public quarn::testing::ForwardingStorage {
 public:
  using ForwardingStorage::ForwardingStorage;
  store::StorageResult<std::optional<rdf::Term>> decode(core::TermId id) const override {
    if (id.kind() == core::TermKind::Literal || id.kind() == core::TermKind::Small) {
      return std::unexpected(store::StorageError::io("disk unplugged"));
    }
    return inner_.decode(id);
  }
};

TEST(NativeStorageErrors, AnUnreadableParameterFailsTheCompilation) {
  for (const char* shapes : {ON_X "sh:closed true .", ON_X "sh:minCount \"01\" .", ON_X "sh:deactivated true ; sh:class :C .",
                             ON_X "sh:pattern \"a\" .", ON_X "sh:languageIn ( \"en\" ) ."}) {
    auto storage = shacl_store(":x :q 1 .", shapes);
    LiteralsFail failing(*storage);
    auto compiled = shacl::native::compile_shapes(failing, shacl_graphs(*storage));
    ASSERT_FALSE(compiled.has_value()) << shapes;
    EXPECT_EQ(compiled.error().to_string(), "storage i/o failed: disk unplugged");
  }
}

TEST(NativeErrors, DisplayTexts) {
  using shacl::ShaclError;
  EXPECT_EQ(ShaclError::storage(store::StorageError::corruption("x")).to_string(), "corrupt store: x");
  EXPECT_EQ(ShaclError::storage(store::StorageError::unsupported("x")).to_string(), "x");
  EXPECT_EQ(ShaclError::too_deep(48).to_string(), "shape references nest more than 48 deep");
  EXPECT_EQ(ShaclError::ill_formed_shapes("x").to_string(), "ill-formed shapes graph: x");
  auto vocab = shacl::native::ShaclVocab::make();
  EXPECT_EQ(vocab.type, *core::vocab_id("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"));
  EXPECT_EQ(vocab.InConstraintComponent, *core::vocab_id("http://www.w3.org/ns/shacl#InConstraintComponent"));
}

}  // namespace
}  // namespace quarn::engine::testing
