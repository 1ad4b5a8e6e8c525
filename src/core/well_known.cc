/*
 * Maps well-known IRIs to Vocab ids and back through one fixed table. Going from id to IRI is a
 * plain array read; going from IRI to id uses a hash index built from the same table. Such a
 * lookup tests the shared prefix, hashes the rest of the text, walks the slots while comparing
 * whole strings, and wraps the index it finds in a TermId. The table is constant and the index is
 * filled once, so lookups share state that no longer changes. A new entry belongs at the end of
 * the table, because moving one would change what stored ids mean.
 */
#include "core/well_known.h"

#include <cstdint>

#include "util/error.h"
#include "util/hash.h"

namespace quarn::core {

// The order is part of the stored format: a Vocab id's payload is the index here. Blocks:
// rdf (20), rdfs (14), owl (18), xsd (39), sh (143), prov (12), two more rdfs (2).
const std::array<std::string_view, WELL_KNOWN_IRI_COUNT> WELL_KNOWN_IRIS = {
    // 0: rdf:
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#type",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#first",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#value",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#dirLangString",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#HTML",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#JSON",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#reifies",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#subject",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#predicate",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#object",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#Statement",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#Property",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#List",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#Bag",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#Seq",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#Alt",
    // 20: rdfs:
    "http://www.w3.org/2000/01/rdf-schema#label",
    "http://www.w3.org/2000/01/rdf-schema#comment",
    "http://www.w3.org/2000/01/rdf-schema#subClassOf",
    "http://www.w3.org/2000/01/rdf-schema#subPropertyOf",
    "http://www.w3.org/2000/01/rdf-schema#domain",
    "http://www.w3.org/2000/01/rdf-schema#range",
    "http://www.w3.org/2000/01/rdf-schema#Class",
    "http://www.w3.org/2000/01/rdf-schema#Resource",
    "http://www.w3.org/2000/01/rdf-schema#Literal",
    "http://www.w3.org/2000/01/rdf-schema#Datatype",
    "http://www.w3.org/2000/01/rdf-schema#Container",
    "http://www.w3.org/2000/01/rdf-schema#seeAlso",
    "http://www.w3.org/2000/01/rdf-schema#isDefinedBy",
    "http://www.w3.org/2000/01/rdf-schema#member",
    // 34: owl:
    "http://www.w3.org/2002/07/owl#Class",
    "http://www.w3.org/2002/07/owl#ObjectProperty",
    "http://www.w3.org/2002/07/owl#DatatypeProperty",
    "http://www.w3.org/2002/07/owl#AnnotationProperty",
    "http://www.w3.org/2002/07/owl#Ontology",
    "http://www.w3.org/2002/07/owl#Thing",
    "http://www.w3.org/2002/07/owl#Nothing",
    "http://www.w3.org/2002/07/owl#sameAs",
    "http://www.w3.org/2002/07/owl#differentFrom",
    "http://www.w3.org/2002/07/owl#imports",
    "http://www.w3.org/2002/07/owl#inverseOf",
    "http://www.w3.org/2002/07/owl#equivalentClass",
    "http://www.w3.org/2002/07/owl#equivalentProperty",
    "http://www.w3.org/2002/07/owl#disjointWith",
    "http://www.w3.org/2002/07/owl#TransitiveProperty",
    "http://www.w3.org/2002/07/owl#SymmetricProperty",
    "http://www.w3.org/2002/07/owl#FunctionalProperty",
    "http://www.w3.org/2002/07/owl#InverseFunctionalProperty",
    // 52: xsd:
    "http://www.w3.org/2001/XMLSchema#string",
    "http://www.w3.org/2001/XMLSchema#boolean",
    "http://www.w3.org/2001/XMLSchema#decimal",
    "http://www.w3.org/2001/XMLSchema#integer",
    "http://www.w3.org/2001/XMLSchema#double",
    "http://www.w3.org/2001/XMLSchema#float",
    "http://www.w3.org/2001/XMLSchema#date",
    "http://www.w3.org/2001/XMLSchema#dateTime",
    "http://www.w3.org/2001/XMLSchema#dateTimeStamp",
    "http://www.w3.org/2001/XMLSchema#time",
    "http://www.w3.org/2001/XMLSchema#duration",
    "http://www.w3.org/2001/XMLSchema#dayTimeDuration",
    "http://www.w3.org/2001/XMLSchema#yearMonthDuration",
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
    "http://www.w3.org/2001/XMLSchema#gYear",
    "http://www.w3.org/2001/XMLSchema#gMonth",
    "http://www.w3.org/2001/XMLSchema#gDay",
    "http://www.w3.org/2001/XMLSchema#gYearMonth",
    "http://www.w3.org/2001/XMLSchema#gMonthDay",
    "http://www.w3.org/2001/XMLSchema#base64Binary",
    "http://www.w3.org/2001/XMLSchema#hexBinary",
    "http://www.w3.org/2001/XMLSchema#normalizedString",
    "http://www.w3.org/2001/XMLSchema#token",
    "http://www.w3.org/2001/XMLSchema#language",
    "http://www.w3.org/2001/XMLSchema#Name",
    "http://www.w3.org/2001/XMLSchema#NCName",
    "http://www.w3.org/2001/XMLSchema#NMTOKEN",
    // 91: sh:
    "http://www.w3.org/ns/shacl#NodeShape",
    "http://www.w3.org/ns/shacl#PropertyShape",
    "http://www.w3.org/ns/shacl#property",
    "http://www.w3.org/ns/shacl#path",
    "http://www.w3.org/ns/shacl#targetClass",
    "http://www.w3.org/ns/shacl#targetNode",
    "http://www.w3.org/ns/shacl#targetSubjectsOf",
    "http://www.w3.org/ns/shacl#targetObjectsOf",
    "http://www.w3.org/ns/shacl#datatype",
    "http://www.w3.org/ns/shacl#nodeKind",
    "http://www.w3.org/ns/shacl#minCount",
    "http://www.w3.org/ns/shacl#maxCount",
    "http://www.w3.org/ns/shacl#class",
    "http://www.w3.org/ns/shacl#node",
    "http://www.w3.org/ns/shacl#or",
    "http://www.w3.org/ns/shacl#and",
    "http://www.w3.org/ns/shacl#not",
    "http://www.w3.org/ns/shacl#xone",
    "http://www.w3.org/ns/shacl#in",
    "http://www.w3.org/ns/shacl#hasValue",
    "http://www.w3.org/ns/shacl#pattern",
    "http://www.w3.org/ns/shacl#flags",
    "http://www.w3.org/ns/shacl#minLength",
    "http://www.w3.org/ns/shacl#maxLength",
    "http://www.w3.org/ns/shacl#minInclusive",
    "http://www.w3.org/ns/shacl#maxInclusive",
    "http://www.w3.org/ns/shacl#minExclusive",
    "http://www.w3.org/ns/shacl#maxExclusive",
    "http://www.w3.org/ns/shacl#closed",
    "http://www.w3.org/ns/shacl#ignoredProperties",
    "http://www.w3.org/ns/shacl#severity",
    "http://www.w3.org/ns/shacl#message",
    "http://www.w3.org/ns/shacl#name",
    "http://www.w3.org/ns/shacl#description",
    "http://www.w3.org/ns/shacl#deactivated",
    "http://www.w3.org/ns/shacl#Violation",
    "http://www.w3.org/ns/shacl#Warning",
    "http://www.w3.org/ns/shacl#Info",
    "http://www.w3.org/ns/shacl#ValidationReport",
    "http://www.w3.org/ns/shacl#ValidationResult",
    "http://www.w3.org/ns/shacl#conforms",
    "http://www.w3.org/ns/shacl#result",
    "http://www.w3.org/ns/shacl#focusNode",
    "http://www.w3.org/ns/shacl#resultPath",
    "http://www.w3.org/ns/shacl#value",
    "http://www.w3.org/ns/shacl#sourceShape",
    "http://www.w3.org/ns/shacl#sourceConstraintComponent",
    "http://www.w3.org/ns/shacl#resultSeverity",
    "http://www.w3.org/ns/shacl#resultMessage",
    "http://www.w3.org/ns/shacl#IRI",
    "http://www.w3.org/ns/shacl#Literal",
    "http://www.w3.org/ns/shacl#BlankNode",
    "http://www.w3.org/ns/shacl#rule",
    "http://www.w3.org/ns/shacl#condition",
    "http://www.w3.org/ns/shacl#TripleRule",
    "http://www.w3.org/ns/shacl#SPARQLRule",
    "http://www.w3.org/ns/shacl#subject",
    "http://www.w3.org/ns/shacl#predicate",
    "http://www.w3.org/ns/shacl#object",
    "http://www.w3.org/ns/shacl#construct",
    "http://www.w3.org/ns/shacl#order",
    "http://www.w3.org/ns/shacl#inversePath",
    "http://www.w3.org/ns/shacl#alternativePath",
    "http://www.w3.org/ns/shacl#zeroOrMorePath",
    "http://www.w3.org/ns/shacl#oneOrMorePath",
    "http://www.w3.org/ns/shacl#zeroOrOnePath",
    "http://www.w3.org/ns/shacl#languageIn",
    "http://www.w3.org/ns/shacl#uniqueLang",
    "http://www.w3.org/ns/shacl#equals",
    "http://www.w3.org/ns/shacl#disjoint",
    "http://www.w3.org/ns/shacl#lessThan",
    "http://www.w3.org/ns/shacl#lessThanOrEquals",
    "http://www.w3.org/ns/shacl#qualifiedValueShape",
    "http://www.w3.org/ns/shacl#qualifiedMinCount",
    "http://www.w3.org/ns/shacl#qualifiedMaxCount",
    "http://www.w3.org/ns/shacl#qualifiedValueShapesDisjoint",
    "http://www.w3.org/ns/shacl#shapesGraph",
    "http://www.w3.org/ns/shacl#detail",
    "http://www.w3.org/ns/shacl#Shape",
    "http://www.w3.org/ns/shacl#target",
    "http://www.w3.org/ns/shacl#IRIOrLiteral",
    "http://www.w3.org/ns/shacl#BlankNodeOrIRI",
    "http://www.w3.org/ns/shacl#BlankNodeOrLiteral",
    "http://www.w3.org/ns/shacl#ClassConstraintComponent",
    "http://www.w3.org/ns/shacl#DatatypeConstraintComponent",
    "http://www.w3.org/ns/shacl#NodeKindConstraintComponent",
    "http://www.w3.org/ns/shacl#MinCountConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxCountConstraintComponent",
    "http://www.w3.org/ns/shacl#MinExclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MinInclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxExclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxInclusiveConstraintComponent",
    "http://www.w3.org/ns/shacl#MinLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#PatternConstraintComponent",
    "http://www.w3.org/ns/shacl#LanguageInConstraintComponent",
    "http://www.w3.org/ns/shacl#UniqueLangConstraintComponent",
    "http://www.w3.org/ns/shacl#EqualsConstraintComponent",
    "http://www.w3.org/ns/shacl#DisjointConstraintComponent",
    "http://www.w3.org/ns/shacl#LessThanConstraintComponent",
    "http://www.w3.org/ns/shacl#LessThanOrEqualsConstraintComponent",
    "http://www.w3.org/ns/shacl#NotConstraintComponent",
    "http://www.w3.org/ns/shacl#AndConstraintComponent",
    "http://www.w3.org/ns/shacl#OrConstraintComponent",
    "http://www.w3.org/ns/shacl#XoneConstraintComponent",
    "http://www.w3.org/ns/shacl#NodeConstraintComponent",
    "http://www.w3.org/ns/shacl#PropertyConstraintComponent",
    "http://www.w3.org/ns/shacl#QualifiedMinCountConstraintComponent",
    "http://www.w3.org/ns/shacl#QualifiedMaxCountConstraintComponent",
    "http://www.w3.org/ns/shacl#ClosedConstraintComponent",
    "http://www.w3.org/ns/shacl#HasValueConstraintComponent",
    "http://www.w3.org/ns/shacl#InConstraintComponent",
    "http://www.w3.org/ns/shacl#minListLength",
    "http://www.w3.org/ns/shacl#maxListLength",
    "http://www.w3.org/ns/shacl#uniqueMembers",
    "http://www.w3.org/ns/shacl#memberShape",
    "http://www.w3.org/ns/shacl#singleLine",
    "http://www.w3.org/ns/shacl#MinListLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#MaxListLengthConstraintComponent",
    "http://www.w3.org/ns/shacl#UniqueMembersConstraintComponent",
    "http://www.w3.org/ns/shacl#MemberShapeConstraintComponent",
    "http://www.w3.org/ns/shacl#SingleLineConstraintComponent",
    "http://www.w3.org/ns/shacl#Debug",
    "http://www.w3.org/ns/shacl#Trace",
    "http://www.w3.org/ns/shacl#subsetOf",
    "http://www.w3.org/ns/shacl#SubsetOfConstraintComponent",
    "http://www.w3.org/ns/shacl#uniqueValuesFor",
    "http://www.w3.org/ns/shacl#UniqueValuesForConstraintComponent",
    "http://www.w3.org/ns/shacl#someValue",
    "http://www.w3.org/ns/shacl#SomeValueConstraintComponent",
    "http://www.w3.org/ns/shacl#ByTypes",
    "http://www.w3.org/ns/shacl#shape",
    "http://www.w3.org/ns/shacl#ShapeClass",
    "http://www.w3.org/ns/shacl#reifierShape",
    "http://www.w3.org/ns/shacl#reificationRequired",
    "http://www.w3.org/ns/shacl#rootClass",
    "http://www.w3.org/ns/shacl#targetWhere",
    "http://www.w3.org/ns/shacl#nodeByExpression",
    "http://www.w3.org/ns/shacl#NodeByExpressionConstraintComponent",
    "http://www.w3.org/ns/shacl#sourceConstraint",
    "http://www.w3.org/ns/shacl#conformanceDisallows",
    "http://www.w3.org/ns/shacl#RootClassConstraintComponent",
    "http://www.w3.org/ns/shacl#ReifierShapeConstraintComponent",
    // 234: prov:
    "http://www.w3.org/ns/prov#Entity",
    "http://www.w3.org/ns/prov#Activity",
    "http://www.w3.org/ns/prov#Agent",
    "http://www.w3.org/ns/prov#wasGeneratedBy",
    "http://www.w3.org/ns/prov#wasDerivedFrom",
    "http://www.w3.org/ns/prov#wasAttributedTo",
    "http://www.w3.org/ns/prov#wasAssociatedWith",
    "http://www.w3.org/ns/prov#wasInvalidatedBy",
    "http://www.w3.org/ns/prov#used",
    "http://www.w3.org/ns/prov#startedAtTime",
    "http://www.w3.org/ns/prov#endedAtTime",
    "http://www.w3.org/ns/prov#generatedAtTime",
    // 246: rdfs:
    "http://www.w3.org/2000/01/rdf-schema#ContainerMembershipProperty",
    "http://www.w3.org/2000/01/rdf-schema#Proposition",
};

namespace {

// Every entry lies under this prefix, so most IRIs are turned away without hashing, and
// only the text after it is hashed.
constexpr std::string_view COMMON_PREFIX = "http://www.w3.org/";

// An open-addressing hash index: a power-of-two number of slots, over twice the entry
// count, each holding an entry's index + 1 (0 marks an empty slot); linear probing.
class VocabIndex {
 public:
  // Enters the table in index order, which settles collisions: the earlier entry keeps its slot
  // and a later one with another text takes the next free slot after it. Nothing is ever removed,
  // so find may treat the first empty slot as the end of its search.
  VocabIndex() {
    for (std::size_t i = 0; i < WELL_KNOWN_IRI_COUNT; ++i) {
      std::string_view iri = WELL_KNOWN_IRIS[i];
      // home_slot cuts the prefix off by length without looking at it, and vocab_id turns away
      // IRIs that lack it. An entry outside the prefix would therefore sit in the index without
      // ever being found; the check reports such a table edit when the index is built.
      if (!iri.starts_with(COMMON_PREFIX))
        util::invariant_failure("well-known IRI outside the common prefix");
      // For example, xsd:integer is entry 55 and is hashed on "2001/XMLSchema#integer" alone. If
      // another text already holds its home slot, the loop below tries the following slots, going
      // from 511 back to 0.
      std::size_t s = home_slot(iri);
      // An equal text met on the way is replaced by the later entry.
      while (slots_[s] != 0 && WELL_KNOWN_IRIS[slots_[s] - 1] != iri) s = (s + 1) % SLOTS;
      // Adding 1 keeps entry 0, rdf:type, apart from an empty slot: it is stored as 1, and the
      // last entry, 247, as 248, well within 16 bits.
      slots_[s] = static_cast<std::uint16_t>(i + 1);
    }
  }

  // The entry index of an IRI that starts with COMMON_PREFIX.
  std::optional<std::uint16_t> find(std::string_view iri) const {
    // Walks the same path as the constructor, so an entry that a collision pushed onward is still
    // reached; the two loops must keep the same start and the same step. The whole text is
    // compared because different IRIs can share a home slot. The loop is sure to end, since more
    // than half of the slots stay empty.
    for (std::size_t s = home_slot(iri); slots_[s] != 0; s = (s + 1) % SLOTS)
      if (WELL_KNOWN_IRIS[slots_[s] - 1] == iri) return static_cast<std::uint16_t>(slots_[s] - 1);
    // An empty slot proves the IRI absent, because the constructor would have used that slot or an
    // earlier one on the path. A made-up name in the xsd namespace, for instance, passes the
    // prefix test and is turned away only here.
    return std::nullopt;
  }

 private:
  // 248 entries fill less than half of the 512 slots, which keeps the walks short. Being a power
  // of two, the size makes the remainder in home_slot simply the low nine bits of the hash.
  static constexpr std::size_t SLOTS = 512;
  // Stops a growing table at compile time: 255 entries still pass, as 512 > 510, but 256 do not,
  // as 512 > 512 is false. SLOTS must then be doubled. The second half holds for powers of two, as
  // in 512 & 511 = 0.
  static_assert(SLOTS > 2 * WELL_KNOWN_IRI_COUNT && (SLOTS & (SLOTS - 1)) == 0);

  // The IRI must start with COMMON_PREFIX, which the constructor and vocab_id both test first;
  // substr throws on a text shorter than the prefix's 18 characters. The bare prefix itself is
  // acceptable: it hashes an empty view and then matches no entry. Slot positions exist only in
  // memory, so changing the hash function leaves stored ids as they are.
  static std::size_t home_slot(std::string_view iri) {
    return util::hash_bytes(iri.substr(COMMON_PREFIX.size())) % SLOTS;
  }

  // The braces matter: the constructor reads slots before it has written them, so they must start
  // out as zero, meaning empty.
  std::array<std::uint16_t, SLOTS> slots_{};
};

// Built on first use (once, even under concurrent first calls) and only read afterwards.
const VocabIndex& vocab_index() {
  // The constructor's prefix check thus runs at the first lookup of an IRI under the common
  // prefix, not at program start. vocab_iri never needs the index and does not trigger the build.
  static const VocabIndex index;
  return index;
}

}  // namespace

// The match is exact, with no case folding or normalizing, so xsd:Integer gives nothing while
// xsd:integer is found at index 55 and becomes Vocab#55, whose raw value is 3 * 2^60 + 55.
std::optional<TermId> vocab_id(std::string_view iri) {
  // Besides saving the hash, this test establishes what find and home_slot require of their
  // argument.
  if (!iri.starts_with(COMMON_PREFIX)) return std::nullopt;
  auto index = vocab_index().find(iri);
  // An empty result only says that the IRI is not in this table; it may still be a perfectly
  // ordinary IRI that needs an id of another kind.
  if (!index) return std::nullopt;
  // The range check in make cannot fire here, as the index is at most 247. The Vocab tag is what
  // keeps this id apart from, say, an Iri id with the same payload.
  return TermId::make(TermKind::Vocab, *index);
}

// Sees only the payload, so the caller must already know that the id is of kind Vocab. The payload
// of Iri#3 would otherwise come back as rdf:nil, which is entry 3.
std::optional<std::string_view> vocab_iri(std::uint64_t payload) {
  // The subscript of std::array does no bounds check, so a payload from a damaged or foreign id
  // has to be stopped here. 247 still gives rdfs:Proposition; 248 gives nothing.
  if (payload >= WELL_KNOWN_IRI_COUNT) return std::nullopt;
  // The view points at a string literal, so it stays valid for the whole run and callers need not
  // copy the text to keep it.
  return WELL_KNOWN_IRIS[payload];
}

}  // namespace quarn::core
