/*
 * Parses a list of test keys with reasons into a map and looks tests up in it. The first malformed
 * line makes the whole load fail with its path and line number, so a caller never gets a partial
 * list.
 */
#include "known_failures.h"

#include <fstream>

namespace quarn::conformance {

std::expected<KnownFailures, std::string> KnownFailures::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected("cannot read the known-failure file " + path);
  KnownFailures known;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t space = line.find_first_of(" \t", start);
    // The key ends at the first space or tab: "t1  no loader" gives key "t1" and reason "no
    // loader".
    std::string key = line.substr(start, space == std::string::npos ? space : space - start);
    std::size_t reason_start = space == std::string::npos ? space : line.find_first_not_of(" \t", space);
    if (reason_start == std::string::npos)
      return std::unexpected(path + ":" + std::to_string(number) + ": an entry needs a reason");
    std::string reason = line.substr(reason_start);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
    // When a key is listed twice, the later line wins.
    known.entries_[key] = reason;
  }
  return known;
}

// The pointer refers into the map and lives only as long as this object.
const std::string* KnownFailures::reason(const std::string& id, const std::string& name) const {
  if (auto it = entries_.find(id); it != entries_.end()) return &it->second;
  if (auto it = entries_.find(name); it != entries_.end()) return &it->second;
  return nullptr;
}

}  // namespace quarn::conformance
