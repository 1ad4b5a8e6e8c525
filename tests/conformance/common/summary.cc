/*
 * Collects test outcomes and prints them at the end. pass(), fail() and skip() each raise a
 * counter of the suite and, where the outcome needs naming, store a finished line; the
 * known-failure list decides how a failure is filed. finish() only reads this state, so it belongs
 * after the last outcome.
 */
#include "summary.h"

#include <cstdio>

namespace quarn::conformance {

// Creates the counters on first use and notes the name in the same step. `order_` thus lists each
// suite once, in order of first appearance, which the map sorted by name would lose.
Summary::Counts& Summary::suite(const std::string& name) {
  auto [it, inserted] = counts_.try_emplace(name);
  if (inserted) order_.push_back(name);
  return it->second;
}

void Summary::pass(const std::string& suite_name, const std::string& id, const std::string& name) {
  ++suite(suite_name).passed;
  // Still counted as passed; the extra line only tells that the list entry is outdated and does
  // not affect the exit code.
  if (known_.reason(id, name)) known_passed_.push_back(suite_name + " " + id);
}

void Summary::fail(const std::string& suite_name, const std::string& id, const std::string& name,
                   const std::string& detail) {
  // A listed failure shows the reason from the list, and its detail is dropped.
  if (const std::string* reason = known_.reason(id, name)) {
    ++suite(suite_name).known;
    known_failed_.push_back(suite_name + " " + id + " (" + *reason + ")");
  } else {
    ++suite(suite_name).failed;
    unexpected_failures_.push_back(suite_name + " " + id + ": " + detail);
  }
}

void Summary::record(const std::string& suite_name, const std::string& id, const std::string& name,
                     const std::optional<std::string>& failure) {
  if (failure)
    fail(suite_name, id, name, *failure);
  else
    pass(suite_name, id, name);
}

void Summary::skip(const std::string& suite_name, const std::string& id, const std::string& name,
                   const std::string& reason) {
  (void)name;
  ++suite(suite_name).skipped;
  skipped_.push_back(suite_name + " " + id + " (" + reason + ")");
}

int Summary::finish() const {
  for (const std::string& name : order_) {
    const Counts& c = counts_.at(name);
    std::printf("%s: %zu passed, %zu failed, %zu known failures, %zu skipped\n", name.c_str(),
                c.passed, c.failed, c.known, c.skipped);
  }
  for (const std::string& line : skipped_) std::printf("  skipped: %s\n", line.c_str());
  std::printf("known failures that failed: %zu\n", known_failed_.size());
  for (const std::string& line : known_failed_) std::printf("  known: %s\n", line.c_str());
  if (!known_passed_.empty()) {
    std::printf("known failures that now pass (remove them from the list): %zu\n",
                known_passed_.size());
    for (const std::string& line : known_passed_) std::printf("  passes: %s\n", line.c_str());
  }
  std::printf("unexpected failures: %zu\n", unexpected_failures_.size());
  for (const std::string& line : unexpected_failures_) std::printf("  FAIL %s\n", line.c_str());
  std::fflush(stdout);
  // Known failures, skips and listed tests that pass all leave the exit code at 0.
  return unexpected_failures_.empty() ? 0 : 1;
}

}  // namespace quarn::conformance
