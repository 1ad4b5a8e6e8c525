#pragma once
// Per-suite pass/fail/skip counts and the runner's exit code: non-zero only when a test that is
// not a known failure fails.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "known_failures.h"

namespace quarn::conformance {

class Summary {
 public:
  explicit Summary(KnownFailures known) : known_(std::move(known)) {}

  void pass(const std::string& suite, const std::string& id, const std::string& name);
  void fail(const std::string& suite, const std::string& id, const std::string& name,
            const std::string& detail);
  // pass() when there is no failure, fail() with it otherwise.
  void record(const std::string& suite, const std::string& id, const std::string& name,
              const std::optional<std::string>& failure);
  void skip(const std::string& suite, const std::string& id, const std::string& name,
            const std::string& reason);

  // Prints "<suite>: N passed, N failed, N known failures, N skipped" per suite (failed counts
  // only the failures that are not known), the failures (known ones with their reason), the
  // known failures that passed, and returns the exit code.
  int finish() const;

 private:
  struct Counts {
    std::size_t passed = 0, failed = 0, known = 0, skipped = 0;
  };
  KnownFailures known_;
  std::vector<std::string> order_;
  std::map<std::string, Counts> counts_;
  std::vector<std::string> unexpected_failures_;
  std::vector<std::string> known_failed_;
  std::vector<std::string> known_passed_;
  std::vector<std::string> skipped_;
  Counts& suite(const std::string& name);
};

}  // namespace quarn::conformance
