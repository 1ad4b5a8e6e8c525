// Join probes answered from the view's probe cache: once one shape of probe has been asked
// often enough the answers come from memory, and they are the store's own answers item for
// item (order and access decisions included) under every graph selection, also after a
// write between probes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../store/rocks_test_support.h"
#include "engine/policy/compiled_policy.h"
#include "engine/view/query_view.h"
#include "engine_fixture.h"
#include "store/memory/memory_storage.h"
#include "store/rocks/rocks_storage.h"

namespace quarn::engine {
namespace {

using core::TermId;
using store::EncodedQuad;
using store::GraphSelector;
using Opt = std::optional<TermId>;

class ProbeCacheTest : public ::testing::TestWithParam<std::string> {
 protected:
  std::unique_ptr<store::Storage> make_storage() {
    if (GetParam() == "memory") return store::MemoryStorage::create();
    auto storage = store::RocksStorage::open(dir_.path());
    EXPECT_TRUE(storage.has_value());
    return std::move(*storage);
  }
  TermId intern(store::Storage& storage, const std::string& local) {
    return *storage.intern(rdf::Term::iri(testing::ex(local)));
  }

 private:
  store::TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Backends, ProbeCacheTest, ::testing::Values("memory", "rocks"),
                         [](const auto& info) { return info.param; });

// Every item of a scan: a quad, or "refused" for an error item.
std::vector<std::string> drain(PolicyFilter scan) {
  std::vector<std::string> out;
  while (auto item = scan.next()) out.push_back(*item ? (*item)->debug() : "refused");
  return out;
}

TEST_P(ProbeCacheTest, CachedProbesAnswerExactlyAsTheStoreDoes) {
  auto storage = make_storage();
  const TermId p = intern(*storage, "p"), q = intern(*storage, "q");
  const TermId g1 = intern(*storage, "g1"), g2 = intern(*storage, "g2");
  std::vector<TermId> subjects, objects;
  for (int i = 0; i < 11; ++i) objects.push_back(intern(*storage, "o" + std::to_string(i)));
  for (int i = 0; i < 150; ++i) {
    TermId s = intern(*storage, "s" + std::to_string(i));
    subjects.push_back(s);
    // Several objects per subject, some in named graphs, inserted out of id order.
    for (EncodedQuad quad : {EncodedQuad{s, p, objects[(i * 7) % 11], std::nullopt},
                             EncodedQuad{s, p, objects[i % 3], std::nullopt},
                             EncodedQuad{s, p, objects[(i * 5) % 11], g1},
                             EncodedQuad{s, q, objects[i % 11], std::nullopt}}) {
      ASSERT_TRUE(storage->insert(quad));
    }
    if (i % 3 == 0) {
      ASSERT_TRUE(storage->insert({s, p, objects[i % 4], g2}));
    }
  }
  const TermId absent = intern(*storage, "absent");
  std::vector<TermId> subject_keys = subjects, object_keys;
  subject_keys.push_back(absent);
  for (int round = 0; round < 20; ++round) {
    for (TermId o : objects) object_keys.push_back(o);
  }
  object_keys.push_back(absent);

  struct Case {
    const char* name;
    GraphSelector graphs;
    unsigned flags;  // of the policy, which hides or refuses g2
  };
  const Case cases[] = {
      {"default graph", GraphSelector::default_graph(), 0},
      {"one named graph", GraphSelector::named(g1), 0},
      {"every named graph, g2 hidden", GraphSelector::all_named(), 0},
      {"every graph, g2 refused", GraphSelector::any(), testing::FAIL_CLOSED},
  };
  for (const Case& c : cases) {
    CompiledPolicy policy = *CompiledPolicy::compile(
        testing::make_policy({testing::graph_rule("g2", Effect::Deny)}, {}, c.flags), *storage, {});
    for (bool by_subject : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (by_subject ? ", by subject" : ", by object"));
      QueryView cached(*storage, policy);
      for (TermId key : by_subject ? subject_keys : object_keys) {
        Opt s = by_subject ? Opt(key) : std::nullopt, o = by_subject ? std::nullopt : Opt(key);
        QueryView fresh(*storage, policy);
        ASSERT_EQ(drain(cached.quads_for_pattern(s, p, o, c.graphs)),
                  drain(fresh.quads_for_pattern(s, p, o, c.graphs)))
            << key.debug();
      }
      EXPECT_EQ(cached.probe_shapes_held(), 1u);
      // A write between probes: the next probe reads the store as it is now.
      const EncodedQuad added{subjects[4], p, absent, c.graphs.kind == GraphSelector::Kind::Named
                                                          ? Opt(g1)
                                                          : std::nullopt};
      ASSERT_EQ(storage->insert(added), store::StorageResult<bool>(true));
      Opt s = by_subject ? Opt(added.subject) : std::nullopt;
      Opt o = by_subject ? std::nullopt : Opt(added.object);
      QueryView fresh(*storage, policy);
      auto after = drain(cached.quads_for_pattern(s, p, o, c.graphs));
      EXPECT_EQ(after, drain(fresh.quads_for_pattern(s, p, o, c.graphs)));
      if (c.graphs.kind != GraphSelector::Kind::AllNamed) {
        EXPECT_NE(std::find(after.begin(), after.end(), added.debug()), after.end());
      }
      ASSERT_EQ(storage->remove(added), store::StorageResult<bool>(true));
    }
  }
}

}  // namespace
}  // namespace quarn::engine
