// The persistent term dictionary: ids per kind, what a new term writes, hashed keys and their
// candidate lists, batched lookups, decoding, the walk of a kind, and terms of a scope.
#include <gtest/gtest.h>

#include "printers.h"
#include "rocks_test_support.h"
#include "store/rocks/rocks_storage.h"
#include "store/rocks/term_row.h"

namespace quarn::store {
namespace {

using core::TermId;
using core::TermKind;
using rdf::Term;

const std::string EX = "http://example.org/";

// Each test starts with a store opened by SetUp() on a directory of its own fixture and drives it
// through `storage`. Where a test checks or plants bytes, it calls close(), works on the same
// directory through RawDb, and calls reopen() to go on. That detour also shows what is on disk
// rather than in memory, since a reopened store starts with nothing cached.
class RocksDictionary : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void reopen() {
    // The old store must be gone before the directory is opened again, because RocksDB locks a
    // database directory for the instance that has it open. On the first call, from SetUp(), the
    // pointer is null and the reset does nothing.
    storage.reset();
    auto opened = RocksStorage::open(dir.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().debug();
    storage = std::move(*opened);
  }
  // Leaves `storage` null, so nothing may be called through it until reopen() has succeeded.
  void close() { storage.reset(); }

  // Declared before `storage` so that it is destroyed after it: the store closes while its
  // directory object still exists.
  TempDir dir;
  std::unique_ptr<RocksStorage> storage;
};

TEST_F(RocksDictionary, NewTermsTakeTheNextPayloadOfTheirKind) {
  struct Case {
    Term term;
    TermId id;
  };
  const Term triple = Term::triple(Term::iri(EX + "s"), Term::iri(EX + "p"), Term::iri(EX + "o"));
  // The order of the rows matters, since each expected payload depends on the terms interned
  // before it. IRI `a` takes 0, then the triple brings in `s`, `p` and `o` as 1, 2 and 3, so
  // interning `o` by itself at the end finds payload 3 and adds nothing.
  const Case cases[] = {
      {Term::iri(EX + "a"), TermId::make(TermKind::Iri, 0)},
      {Term::blank_node("b"), TermId::make(TermKind::BlankNode, 0)},
      {Term::literal("longer than six"), TermId::make(TermKind::Literal, 0)},
      {Term::iri(EX + "a"), TermId::make(TermKind::Iri, 0)},  // known: same id
      {Term::lang_literal("x", "en"), TermId::make(TermKind::Literal, 1)},
      // Components first, in subject, predicate, object order, then the triple.
      {triple, TermId::make(TermKind::TripleTerm, 0)},
      {Term::iri(EX + "o"), TermId::make(TermKind::Iri, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(storage->intern(c.term), StorageResult<TermId>(c.id));
  EXPECT_EQ(storage->kind_count(TermKind::Iri), 4u);
  EXPECT_EQ(storage->kind_count(TermKind::TripleTerm), 1u);
  EXPECT_EQ(storage->kind_count(TermKind::Vocab), 0u);
  // Four IRIs, one blank node, two literals and one triple term make 8; the repeated `a` and the
  // late `o` count once.
  EXPECT_EQ(storage->term_count(), 8u);
  close();
  RawDb raw(dir.path());
  // The stored counter holds the next free payload, not the last one used: with IRIs 0 to 3 taken
  // it is 4, as 8 big-endian bytes.
  EXPECT_EQ(raw.get("default", "next_iri"), std::optional<std::string>(be64(4)));
  EXPECT_EQ(raw.get("default", "next_triple_term"), std::optional<std::string>(be64(1)));
  EXPECT_EQ(raw.entries("id2str").size(), 8u);
  EXPECT_EQ(raw.entries("str2id").size(), 8u);
  // A triple term's row is the tag byte 6 followed by the raw ids of subject, predicate and
  // object, 8 big-endian bytes each, 25 bytes in all. The ids begin at Iri#1 because `a` already
  // holds Iri#0.
  EXPECT_EQ(raw.get("id2str", be64(TermId::make(TermKind::TripleTerm, 0).raw())),
            std::optional<std::string>("\x06" + be64(TermId::make(TermKind::Iri, 1).raw()) +
                                       be64(TermId::make(TermKind::Iri, 2).raw()) +
                                       be64(TermId::make(TermKind::Iri, 3).raw())));
}

TEST_F(RocksDictionary, FixedIdsNeverTouchTheDictionary) {
  const Term fixed[] = {Term::iri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                        Term::typed_literal("5", "http://www.w3.org/2001/XMLSchema#integer"),
                        Term::literal("short")};
  // The id of such a term follows from the term itself, so lookup and decode must agree with
  // intern although no row was stored. The three terms cover a well-known IRI, a typed integer and
  // a literal short enough to be held in the id.
  for (const Term& term : fixed) {
    auto id = storage->intern(term);
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(core::is_dictionary_kind(id->kind()));
    EXPECT_EQ(storage->lookup(term), StorageResult<std::optional<TermId>>(*id));
    EXPECT_EQ(storage->decode(*id), StorageResult<std::optional<Term>>(term));
  }
  EXPECT_EQ(storage->term_count(), 0u);
  close();
  RawDb raw(dir.path());
  EXPECT_TRUE(raw.entries("str2id").empty());
  // The default family is where counters such as next_iri live, so its size is checked along with
  // the empty str2id.
  EXPECT_EQ(raw.entries("default").size(), 1u);
}

TEST_F(RocksDictionary, RowsAbove512BytesShareHashedKeysThroughCandidateLists) {
  const Term long_a = Term::literal(std::string(600, 'a'));
  const Term long_b = Term::literal(std::string(600, 'b'));
  // Plant a foreign candidate under b's key: b's lookup must walk past it.
  TermId a = *storage->intern(long_a);
  // The key is computed with the store's own functions so that the planted value lands exactly
  // where a lookup of `long_b` will read. The assertion on `hashed` guards the test's premise: an
  // unhashed key would not lead to a candidate list.
  rocks::Str2IdKey key_b = rocks::str2id_key(rocks::encode_term_row(long_b));
  ASSERT_TRUE(key_b.hashed);
  close();
  { RawDb(dir.path()).put("str2id", key_b.key, be64(a.raw())); }
  reopen();
  // The list under b's key holds only a's id at this point. The candidate's term has to be
  // compared with the one asked for; taking the key match as proof would answer `a` here.
  EXPECT_EQ(storage->lookup(long_b), StorageResult<std::optional<TermId>>(std::nullopt));
  TermId b = *storage->intern(long_b);
  EXPECT_NE(a, b);
  // Finds b as the second candidate, after a. If interning stopped at the first mismatch, it would
  // hand out another id and lengthen the list.
  EXPECT_EQ(storage->intern(long_b), StorageResult<TermId>(b));
  EXPECT_EQ(storage->intern(long_a), StorageResult<TermId>(a));
  EXPECT_EQ(storage->lookup_all(std::vector<Term>{long_b, long_a}),
            (StorageResult<std::vector<std::optional<TermId>>>({b, a})));
  close();
  RawDb raw(dir.path());
  // A candidate list is raw ids of 8 bytes laid end to end. It is 16 bytes here: the planted id
  // stays first, b's is appended, and the repeated interns added nothing.
  EXPECT_EQ(raw.get("str2id", key_b.key), std::optional<std::string>(be64(a.raw()) + be64(b.raw())));
}

TEST_F(RocksDictionary, MalformedDictionaryValuesAreCorruption) {
  const Term plain = Term::iri(EX + "plain");
  const Term hashed = Term::literal(std::string(700, 'h'));
  close();
  {
    RawDb raw(dir.path());
    // An unhashed key's value is a single 8-byte id, so 5 bytes cannot hold one.
    raw.put("str2id", rocks::str2id_key(rocks::encode_term_row(plain)).key, std::string(5, '\0'));
    // Twelve bytes are one whole id and a 4-byte remainder, so the error shows up only after the
    // first candidate has been read and passed over.
    raw.put("str2id", rocks::str2id_key(rocks::encode_term_row(hashed)).key, std::string(12, '\0'));
    raw.put("id2str", be64(TermId::make(TermKind::Iri, 9).raw()), "\x09");
  }
  reopen();
  const auto short_key = StorageError::corruption("key is shorter than a term id");
  EXPECT_EQ(storage->lookup(plain), StorageResult<std::optional<TermId>>(std::unexpected(short_key)));
  // Interning reads the key before assigning an id, so it reports the bad value instead of
  // treating the term as new. The batched lookup below still meets the same 5 bytes, which shows
  // they were not overwritten.
  EXPECT_EQ(storage->intern(plain), StorageResult<TermId>(std::unexpected(short_key)));
  EXPECT_EQ(storage->lookup_all(std::vector<Term>{plain}).error(), short_key);
  // The hashed list's first 8 bytes name Iri#0, which decodes to nothing; 4 bytes are left.
  EXPECT_EQ(storage->lookup(hashed), StorageResult<std::optional<TermId>>(std::unexpected(short_key)));
  EXPECT_EQ(storage->decode(TermId::make(TermKind::Iri, 9)).error(),
            StorageError::corruption("unknown term tag 9"));
}

TEST_F(RocksDictionary, LookupAllAnswersPositionByPosition) {
  const Term stored = Term::iri(EX + "stored");
  TermId id = *storage->intern(stored);
  // Its three components are the IRI already stored, so this adds one term and the dictionary
  // holds two.
  TermId triple_id = *storage->intern(Term::triple(stored, stored, stored));
  // The batch mixes a repeated term, an absent one, one with a fixed id, a stored triple and a
  // triple with an unknown component, so an answer that slipped by a position would show.
  const std::vector<Term> terms = {
      stored,
      Term::iri(EX + "absent"),
      Term::typed_literal("5", "http://www.w3.org/2001/XMLSchema#integer"),
      Term::triple(stored, stored, stored),
      Term::triple(stored, stored, Term::iri(EX + "absent")),
      stored};
  auto answers = storage->lookup_all(terms);
  ASSERT_TRUE(answers.has_value());
  ASSERT_EQ(answers->size(), terms.size());
  EXPECT_EQ((*answers)[0], std::optional(id));
  EXPECT_EQ((*answers)[1], std::nullopt);
  EXPECT_EQ((*answers)[2], *storage->lookup(terms[2]));
  EXPECT_EQ((*answers)[3], std::optional(triple_id));
  // A triple with an unknown component cannot be stored itself, so the answer is nothing rather
  // than an error.
  EXPECT_EQ((*answers)[4], std::nullopt);
  EXPECT_EQ((*answers)[5], std::optional(id));
  // Still the two terms interned above: looking up absent terms, even inside a triple, must not
  // add them.
  EXPECT_EQ(storage->term_count(), 2u);
}

TEST_F(RocksDictionary, DecodeAnswersNothingForIdsWithoutATerm) {
  storage->intern(Term::iri(EX + "one"));
  // Only Iri#0 is stored, so Iri#1 is the first payload past the end and TripleTerm#0 belongs to a
  // kind with no terms. An unknown id is an empty answer, not an error.
  for (TermId id : {TermId::make(TermKind::Vocab, 248), TermId::make(TermKind::Iri, 1),
                    TermId::make(TermKind::Ephemeral, 0), TermId::make(TermKind::TripleTerm, 0)}) {
    EXPECT_EQ(storage->decode(id), StorageResult<std::optional<Term>>(std::nullopt)) << id.debug();
  }
}

TEST_F(RocksDictionary, DecodeAllAnswersAsDecodeDoesPositionByPosition) {
  // Stored terms read from the table (after a reopen, so no cache holds them) and from the
  // cache, in and out of id order, with fixed, inline, unknown and triple-term ids among them;
  // a batch large enough to be shared out among reading threads, whose slices then hold
  // repeats, unknown ids and cached ones; a batch looked up in the cache in several parts.
  std::vector<TermId> stored;
  // Even "price 0" has 7 characters, too long to be held in the id, so these literals take
  // payloads 0 to 1499. The ids made below with payloads of 5000 and more are therefore unknown.
  for (int i = 0; i < 1500; ++i) stored.push_back(*storage->intern(Term::literal("price " + std::to_string(i))));
  const Term iri = Term::iri(EX + "s");
  const TermId triple = *storage->intern(Term::triple(iri, iri, iri));
  const TermId integer = *storage->intern(Term::typed_literal("5", "http://www.w3.org/2001/XMLSchema#integer"));
  reopen();
  ASSERT_TRUE(storage->decode(stored[7]).has_value());  // now cached
  std::vector<TermId> ids;
  for (int i = 0; i < 300; i += 3) ids.push_back(stored[i]);
  const std::vector<TermId> others = {stored[7], stored[299], stored[0], triple, integer,
                                      TermId::make(TermKind::Literal, 5000),
                                      TermId::make(TermKind::Vocab, 248)};
  std::vector<TermId> large;
  // Walks the odd indexes downwards, giving 750 stored ids in falling order. The ids added for
  // multiples of 11 are repeats of others in the list, since an odd index times 13, modulo 1500,
  // is odd again: 11 gives 143 and 1485 gives 1305.
  for (int i = 1499; i >= 0; i -= 2) {
    large.push_back(stored[i]);
    if (i % 7 == 0) large.push_back(TermId::make(TermKind::Literal, 100000 + i));
    if (i % 11 == 0) large.push_back(stored[(i * 13) % 1500]);
  }
  large.push_back(stored[7]);
  // Longer than the cache's lookups under one hold of its lock, with found and missing ids
  // on both sides of the boundary.
  std::vector<TermId> longer;
  for (int i = 0; i < 5000; ++i) {
    // Every fifth id is unknown, 1000 of the 5000. The step of 7 modulo 1500 scatters the others
    // and repeats them, as the index wraps around.
    longer.push_back(i % 5 == 4 ? TermId::make(TermKind::Literal, 200000 + i) : stored[(i * 7) % 1500]);
  }
  for (const std::vector<TermId>& list : {ids, others, large, longer}) {
    // The batch runs before the single decodes it is compared with, because those may put the
    // terms in the cache and leave the batch nothing to read from the table.
    auto all = storage->decode_all(list);
    ASSERT_TRUE(all.has_value()) << all.error().debug();
    ASSERT_EQ(all->size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(StorageResult<std::optional<Term>>((*all)[i]), storage->decode(list[i])) << list[i].debug();
    }
  }
  // Compares with a literal written out here, since the loop above would also pass if both ways of
  // decoding were wrong alike.
  EXPECT_EQ((*storage->decode_all(std::vector<TermId>{stored[3]}))[0], std::optional(Term::literal("price 3")));
}

TEST_F(RocksDictionary, WalkingAKindVisitsStoredTermsInOrderThenTheScopes) {
  std::vector<Term> iris;
  for (int i = 0; i < 5; ++i) iris.push_back(Term::iri(EX + std::to_string(i)));
  for (const Term& t : iris) storage->intern(t);
  storage->intern(Term::blank_node("not an iri"));
  // Collects what for_each_term visits for payloads from `first` up to but not including `end`, so
  // walk(1, 3) gives Iri#1 and Iri#2 and walk(3, 3) gives nothing.
  auto walk = [&](std::uint64_t first, std::uint64_t end) {
    std::vector<std::pair<TermId, Term>> seen;
    auto done = storage->for_each_term(TermKind::Iri, first, end, [&](TermId id, const Term& t) {
      seen.emplace_back(id, t);
      return StorageResult<void>();
    });
    EXPECT_TRUE(done.has_value());
    return seen;
  };
  auto all = walk(0, storage->kind_count(TermKind::Iri));
  ASSERT_EQ(all.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(all[i].first, TermId::make(TermKind::Iri, i));
    EXPECT_EQ(all[i].second, iris[i]);
  }
  EXPECT_EQ(walk(1, 3).size(), 2u);
  EXPECT_TRUE(walk(3, 3).empty());
  // An end beyond the payload space stops at the kind's end, never in the next kind.
  EXPECT_EQ(walk(0, ~std::uint64_t{0}).size(), 5u);
  ASSERT_TRUE(storage->begin_scope().has_value());
  TermId scoped = *storage->intern(Term::iri(EX + "scoped"));
  auto with_scope = walk(0, 100);
  // The five stored IRIs and the one interned in the open scope; the scope's term has the highest
  // payload and so comes last.
  ASSERT_EQ(with_scope.size(), 6u);
  EXPECT_EQ(with_scope.back().first, scoped);
  // A callback error ends the walk and is returned.
  int calls = 0;
  auto stopped = storage->for_each_term(TermKind::Iri, 0, 100, [&](TermId, const Term&) {
    ++calls;
    return StorageResult<void>(std::unexpected(StorageError::io("stop")));
  });
  EXPECT_EQ(stopped, StorageResult<void>(std::unexpected(StorageError::io("stop"))));
  EXPECT_EQ(calls, 1);
}

TEST_F(RocksDictionary, ALongWalkGivesEveryTermInIdOrder) {
  // Enough terms for the walk to read its rows on several threads, flushed to a table.
  const std::uint64_t count = 40000;
  std::vector<Term> terms;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string text = "a longer text than inline literals hold, " + std::to_string(i);
    // Lengths vary by up to 60 characters and every fifth literal carries a language tag, so
    // neighbouring rows differ in size and form, and a row paired with the wrong id would not
    // compare equal.
    terms.push_back(i % 5 == 0 ? Term::lang_literal(text, "en")
                               : Term::literal(text + std::string(i % 61, 'x')));
    ASSERT_EQ(storage->intern(terms.back()),
              StorageResult<TermId>(TermId::make(TermKind::Literal, i)));
  }
  ASSERT_TRUE(storage->flush().has_value());
  ASSERT_TRUE(storage->begin_scope().has_value());
  // Gets payload 40000, just past the flushed rows, and is visible only through the open scope.
  terms.push_back(Term::literal("in the scope"));
  ASSERT_TRUE(storage->intern(terms.back()).has_value());
  struct Case {
    std::uint64_t first, end;
  };
  // The first range runs past the end and takes in the scope's term, 40001 in all. The second
  // starts and ends inside the stored rows, 33326 terms. The third ends exactly at the last stored
  // row and must leave the scope's term out, 20000 terms.
  for (const Case& c : {Case{0, ~std::uint64_t{0}}, Case{7, 33333}, Case{20000, count}}) {
    std::vector<std::pair<TermId, Term>> seen;
    auto walked = storage->for_each_term(TermKind::Literal, c.first, c.end,
                                         [&](TermId id, const Term& t) {
                                           seen.emplace_back(id, t);
                                           return StorageResult<void>();
                                         });
    ASSERT_TRUE(walked.has_value()) << walked.error().debug();
    // `terms` includes the scope's literal, so an open-ended range is cut to 40001 and not to
    // `count`.
    const std::uint64_t end = std::min<std::uint64_t>(c.end, terms.size());
    ASSERT_EQ(seen.size(), end - c.first) << c.first;
    for (std::uint64_t i = c.first; i < end; ++i) {
      ASSERT_EQ(seen[i - c.first].first, TermId::make(TermKind::Literal, i));
      ASSERT_EQ(seen[i - c.first].second, terms[i]) << i;
    }
  }
  // The callback's error stops the walk where it came, the rows read ahead unused.
  std::uint64_t calls = 0;
  auto stopped = storage->for_each_term(TermKind::Literal, 0, count, [&](TermId, const Term&) {
    return ++calls == 12345 ? StorageResult<void>(std::unexpected(StorageError::io("stop")))
                            : StorageResult<void>();
  });
  EXPECT_EQ(stopped, StorageResult<void>(std::unexpected(StorageError::io("stop"))));
  // No call follows the failing one, which was for Literal#12344, even though the range goes on to
  // 40000.
  EXPECT_EQ(calls, 12345u);
  storage->abort_scope();
}

TEST_F(RocksDictionary, TermsOfAScopeAreSeenAtOnceAndGoneAfterAnAbort) {
  const Term term = Term::iri(EX + "in-scope");
  // At 800 characters its row is above 512 bytes, so the scope is also tested with a hashed key
  // and its candidate list.
  const Term long_term = Term::literal(std::string(800, 'z'));
  ASSERT_TRUE(storage->begin_scope().has_value());
  TermId id = *storage->intern(term);
  TermId long_id = *storage->intern(long_term);
  EXPECT_EQ(storage->intern(term), StorageResult<TermId>(id));
  EXPECT_EQ(storage->intern(long_term), StorageResult<TermId>(long_id));
  EXPECT_EQ(storage->lookup(term), StorageResult<std::optional<TermId>>(id));
  EXPECT_EQ(storage->lookup_all(std::vector<Term>{long_term, term}),
            (StorageResult<std::vector<std::optional<TermId>>>({long_id, id})));
  EXPECT_EQ(storage->decode(id), StorageResult<std::optional<Term>>(term));
  storage->abort_scope();
  EXPECT_EQ(storage->lookup(term), StorageResult<std::optional<TermId>>(std::nullopt));
  EXPECT_EQ(storage->decode(id), StorageResult<std::optional<Term>>(std::nullopt));
  // The aborted scope's ids are handed out again.
  EXPECT_EQ(storage->term_count(), 0u);
  // Interned with no scope open, so this one is kept at once; it is the single IRI counted after
  // the reopen below.
  EXPECT_EQ(storage->intern(term), StorageResult<TermId>(id));

  // A committed scope's terms are durable.
  ASSERT_TRUE(storage->begin_scope().has_value());
  TermId kept = *storage->intern(Term::blank_node("kept"));
  ASSERT_TRUE(storage->commit_scope().has_value());
  EXPECT_EQ(storage->kind_count(TermKind::Literal), 0u);
  reopen();
  EXPECT_EQ(storage->decode(kept), StorageResult<std::optional<Term>>(Term::blank_node("kept")));
  // The literal's payload was taken only in the aborted scope, so its counter was never
  // stored either.
  EXPECT_EQ(storage->kind_count(TermKind::Literal), 0u);
  EXPECT_EQ(storage->kind_count(TermKind::Iri), 1u);
  // The abort gave the literal's payload back, and the reopened store hands out the same one.
  EXPECT_EQ(storage->intern(long_term), StorageResult<TermId>(long_id));
}

TEST_F(RocksDictionary, TripleTermsDecodeThroughTheirComponents) {
  const Term inner = Term::triple(Term::blank_node("s"), Term::iri(EX + "p"), Term::literal("o"));
  const Term outer = Term::triple(Term::iri(EX + "a"), Term::iri(EX + "says"), inner);
  TermId inner_id = *storage->intern(inner);
  TermId outer_id = *storage->intern(outer);
  EXPECT_EQ(storage->decode(outer_id), StorageResult<std::optional<Term>>(outer));
  std::vector<Term> walked;
  ASSERT_TRUE(storage
                  ->for_each_term(TermKind::TripleTerm, 0, 10,
                                  [&](TermId, const Term& t) {
                                    walked.push_back(t);
                                    return StorageResult<void>();
                                  })
                  .has_value());
  // The inner triple was interned first and has the lower payload, so it comes before the outer
  // one. Interning the outer triple reused it, or the walk would show three terms.
  EXPECT_EQ(walked, (std::vector<Term>{inner, outer}));

  // Stored triples whose components cannot stand where they are.
  auto row = [](TermId s, TermId p, TermId o) {
    return "\x06" + be64(s.raw()) + be64(p.raw()) + be64(o.raw());
  };
  // A literal this short has its id without being stored, yet is still a literal, which is allowed
  // as an object but not as a subject or predicate.
  TermId literal = *storage->lookup(Term::literal("o")).value();
  TermId iri_a = *storage->lookup(Term::iri(EX + "a")).value();
  TermId missing = TermId::make(TermKind::Iri, 500);
  struct Case {
    std::string row;
    std::optional<std::string> error;  // nothing: decodes to nothing
  };
  // A missing component is treated differently by position: as subject or object the triple
  // decodes to nothing, but as predicate it is corruption, reported just like a literal there.
  const Case cases[] = {
      {row(literal, iri_a, iri_a), "triple term TripleTerm#10 has a non-node subject"},
      {row(iri_a, literal, iri_a), "triple term TripleTerm#10 has a non-IRI predicate"},
      {row(iri_a, missing, iri_a), "triple term TripleTerm#10 has a non-IRI predicate"},
      {row(missing, iri_a, iri_a), std::nullopt},
      {row(iri_a, iri_a, missing), std::nullopt},
      {row(iri_a, iri_a, inner_id), ""},
  };
  for (const Case& c : cases) {
    // The row can be planted only while the store is closed. Each round overwrites TripleTerm#10,
    // and the fresh store has no cached answer from the round before. Payload 10 lies beyond the
    // two triples interned above, so their rows stay intact.
    close();
    { RawDb(dir.path()).put("id2str", be64(TermId::make(TermKind::TripleTerm, 10).raw()), c.row); }
    reopen();
    auto decoded = storage->decode(TermId::make(TermKind::TripleTerm, 10));
    if (!c.error) {
      EXPECT_EQ(decoded, StorageResult<std::optional<Term>>(std::nullopt));
    } else if (c.error->empty()) {
      // The last row is well formed, with a triple term as its object, so decoding follows the
      // inner id and builds the nested term.
      EXPECT_EQ(decoded, StorageResult<std::optional<Term>>(
                             Term::triple(Term::iri(EX + "a"), Term::iri(EX + "a"), inner)));
    } else {
      EXPECT_EQ(decoded, StorageResult<std::optional<Term>>(
                             std::unexpected(StorageError::corruption(*c.error))));
    }
  }
}

TEST_F(RocksDictionary, StatisticsAreWrittenAtOnceEvenInsideAScope) {
  EXPECT_EQ(storage->statistics(), StorageResult<std::optional<std::string>>(std::nullopt));
  ASSERT_TRUE(storage->begin_scope().has_value());
  // The length is given because the value contains a zero byte, where a plain C string would end
  // after "a". Statistics are therefore kept as bytes, not as text.
  ASSERT_TRUE(storage->set_statistics(std::string("a\0b", 3)).has_value());
  // The abort must not take the statistics back, and the reopen then reads them from disk instead
  // of from memory.
  storage->abort_scope();
  reopen();
  EXPECT_EQ(storage->statistics(),
            StorageResult<std::optional<std::string>>(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace quarn::store
