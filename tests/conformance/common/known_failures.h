#pragma once
// Known-failure files: one entry per line, "<test id or name> <reason>"; '#' starts a comment
// line, blank lines are ignored.
#include <expected>
#include <map>
#include <string>

namespace quarn::conformance {

class KnownFailures {
 public:
  static std::expected<KnownFailures, std::string> load(const std::string& path);

  // The reason listed for a test (matched by id, then by name), or nothing.
  const std::string* reason(const std::string& id, const std::string& name) const;

  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
};

}  // namespace quarn::conformance
