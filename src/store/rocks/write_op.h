#pragma once
// WriteOp: one pending write of the persistent store, a put or a delete addressed to a
// column family by name. Lists of them apply in order; a later op on the same key wins.
#include <string>
#include <string_view>
#include <vector>

namespace quarn::store::rocks {

struct WriteOp {
  enum class Kind : unsigned char { Put, Delete };

  static WriteOp put(std::string_view family, std::string key, std::string value = {}) {
    return {Kind::Put, family, std::move(key), std::move(value)};
  }
  static WriteOp del(std::string_view family, std::string key) {
    return {Kind::Delete, family, std::move(key), {}};
  }

  Kind kind;
  std::string_view family;  // one of the fixed column-family names
  std::string key;
  std::string value;  // empty for a delete

  // Put("stats", [0, 0, ...], [...]) or Delete("dspo", [...]).
  std::string debug() const;
};

using WriteOps = std::vector<WriteOp>;

}  // namespace quarn::store::rocks
