#pragma once
// ResultList: the results of a validation, or of one nested check. Every result is counted;
// the first HELD_RESULTS are kept whole and of the others only the severity is tallied, so a
// constraint that fails for every pair of two large value sets (sh:lessThan between two
// properties of 20,000 values each gives 400 million results) costs a count, not a record
// each. A validation's memory thus stays bounded whatever the number of its results.
//
// A constraint's annotation (its own sh:message and sh:severity) overrides the fields of the
// results made while it is checked. Annotations nest: a check entered while another one's
// annotation is active (a property shape checked for its parent's constraint) gets both, and
// the outer one wins, as it would when applied to the finished results afterwards. They are
// applied as each result is added, so that a result that is only tallied is tallied under its
// final severity.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quarn::shacl {

// Results a list keeps whole; the rest are counted by severity.
inline constexpr std::size_t HELD_RESULTS = 10'000;

// Result has the fields `result_severity` (a Term) and a list of message Terms reached through
// an ADL function `result_messages(Result&)`.
template <class Result, class Term>
class ResultList {
 public:
  ResultList() = default;
  // A list that keeps fewer whole (the part of a run whose earlier parts keep some already).
  explicit ResultList(std::size_t hold) : hold_(hold) {}

  // An annotation in force while a constraint is checked.
  struct Override {
    std::span<const Term> messages;  // empty: keep the result's own
    std::optional<Term> severity;
  };

  // Makes the override active until the returned guard goes.
  class Scope {
   public:
    Scope(ResultList& list, Override o) : list_(list) { list_.overrides_.push_back(o); }
    ~Scope() { list_.overrides_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ResultList& list_;
  };

  void push_back(Result result) {
    // Innermost first, so that an outer annotation overwrites an inner one.
    for (auto it = overrides_.rbegin(); it != overrides_.rend(); ++it) {
      if (!it->messages.empty()) {
        result_messages(result).assign(it->messages.begin(), it->messages.end());
      }
      if (it->severity) result.result_severity = *it->severity;
    }
    ++count_;
    if (held_.size() < hold_) {
      held_.push_back(std::move(result));
      return;
    }
    tally(result.result_severity, 1);
  }

  // Adds the results of `later` after these, as if each had been added here in its order (the
  // annotations in force were applied when `later` took them).
  void append(ResultList&& later) {
    count_ += later.count_;
    for (Result& result : later.held_) {
      if (held_.size() < hold_) {
        held_.push_back(std::move(result));
      } else {
        tally(result.result_severity, 1);
      }
    }
    for (const auto& [severity, n] : later.tally_) tally(severity, n);
  }

  // Counts the results `other` tallied without keeping them whole as results not kept here
  // either: for results put together in another order than they were added in, after the
  // results it kept have been added here.
  void count_unheld(const ResultList& other) {
    count_ += other.count_ - other.held_.size();
    for (const auto& [severity, n] : other.tally_) tally(severity, n);
  }
  // Every result kept whole, to be moved out (count_unheld says how).
  std::vector<Result>& held_for_merge() { return held_; }

  // Every result added.
  std::uint64_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The results kept whole, in the order they were added.
  const std::vector<Result>& held() const { return held_; }
  std::vector<Result> take_held() && { return std::move(held_); }
  auto begin() const { return held_.begin(); }
  auto end() const { return held_.end(); }

  // How many results have a severity for which pred(severity) holds.
  template <class Pred>
  std::uint64_t count_if(Pred pred) const {
    std::uint64_t n = 0;
    for (const Result& r : held_) n += pred(r.result_severity) ? 1 : 0;
    for (const auto& [severity, k] : tally_) n += pred(severity) ? k : 0;
    return n;
  }

  // Keeps the first `n` results, n at most the number held.
  void truncate(std::size_t n) {
    if (n >= held_.size()) return;
    held_.resize(n);
    tally_.clear();
    count_ = n;
  }

 private:
  void tally(const Term& severity, std::uint64_t k) {
    for (auto& [seen, n] : tally_) {
      if (seen == severity) {
        n += k;
        return;
      }
    }
    tally_.emplace_back(severity, k);
  }

  std::size_t hold_ = HELD_RESULTS;
  std::vector<Result> held_;
  std::vector<std::pair<Term, std::uint64_t>> tally_;
  std::vector<Override> overrides_;
  std::uint64_t count_ = 0;
};

}  // namespace quarn::shacl
