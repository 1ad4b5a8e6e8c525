#include "shacl/native/unique_keys.h"

#include <algorithm>

#include "util/error.h"
#include "util/hash_tables.h"

namespace quarn::shacl::native {
namespace {

bool intersects(const std::vector<TermId>& a, const std::vector<TermId>& b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i == *j) return true;
    if (*i < *j) ++i; else ++j;
  }
  return false;
}

}  // namespace

ShaclResult<std::vector<TermId>> nodes_sharing_a_key(ValidationContext& ctx,
                                                     const std::vector<TermId>& nodes,
                                                     const std::vector<TermId>& predicates) {
  const std::size_t k = predicates.size();
  // values[n][j]: the values of keyed node n for predicate j, ascending without repeats. A node
  // without a value for some predicate has no key.
  std::vector<TermId> keyed;
  std::vector<std::vector<std::vector<TermId>>> values;
  for (TermId node : nodes) {
    std::vector<std::vector<TermId>> per_predicate;
    for (TermId p : predicates) {
      QUARN_TRY(auto objects, ctx.data.objects_of(node, p));
      if (objects.empty()) break;
      std::sort(objects.begin(), objects.end());
      objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
      per_predicate.push_back(std::move(objects));
    }
    if (per_predicate.size() < k) continue;
    keyed.push_back(node);
    values.push_back(std::move(per_predicate));
  }
  // holders[j][value]: the keyed nodes with that value for predicate j.
  std::vector<util::HashMap<TermId, std::vector<std::uint32_t>, core::TermIdHash>> holders(k);
  for (std::uint32_t n = 0; n < keyed.size(); ++n) {
    for (std::size_t j = 0; j < k; ++j) {
      for (TermId value : values[n][j]) holders[j][value].push_back(n);
    }
  }
  std::vector<bool> shares(keyed.size(), false);
  for (std::uint32_t n = 0; n < keyed.size(); ++n) {
    if (shares[n]) continue;
    // The partners through the predicate that offers the fewest; each must then have a value
    // in common with n for every other predicate.
    std::size_t best = 0;
    std::size_t best_size = SIZE_MAX;
    for (std::size_t j = 0; j < k; ++j) {
      std::size_t size = 0;
      for (TermId value : values[n][j]) size += holders[j][value].size();
      if (size < best_size) best = j, best_size = size;
    }
    for (TermId value : values[n][best]) {
      for (std::uint32_t m : holders[best][value]) {
        if (m == n) continue;
        QUARN_CHECK(ctx.spend());
        bool all = true;
        for (std::size_t j = 0; j < k && all; ++j) {
          if (j != best) all = intersects(values[n][j], values[m][j]);
        }
        if (all) {
          shares[n] = shares[m] = true;
          break;
        }
      }
      if (shares[n]) break;
    }
  }
  std::vector<TermId> out;
  for (std::uint32_t n = 0; n < keyed.size(); ++n) {
    if (shares[n]) out.push_back(keyed[n]);
  }
  return out;
}

}  // namespace quarn::shacl::native
