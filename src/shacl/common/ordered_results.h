#pragma once
// OrderedResults: the results of a validation whose parts (shapes, ranges of focus nodes) run
// side by side, put together in the order of the parts, which is the order one thread checking
// the parts one after the other adds them in. A part's results are merged as soon as every
// part before it is merged, so that the parts finished early hold theirs only while an
// earlier one runs; and a part started once the merged ones keep HELD_RESULTS keeps none
// whole (hold_limit), so that memory stays bounded as it does on one thread.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "shacl/common/result_list.h"

namespace quarn::shacl {

template <class List>
class OrderedResults {
 public:
  explicit OrderedResults(std::size_t parts) : waiting_(parts) {}

  // How many results a part starting now may need to keep whole: those the run keeps, less
  // those the parts merged so far keep (all of which come before it).
  std::size_t hold_limit() const ABSL_LOCKS_EXCLUDED(mutex_) {
    absl::MutexLock lock(&mutex_);
    return HELD_RESULTS - merged_.held().size();
  }

  // Hands over the results of a finished part, then merges every part whose turn has come.
  void finish(std::size_t part, List results) ABSL_LOCKS_EXCLUDED(mutex_) {
    absl::MutexLock lock(&mutex_);
    waiting_[part] = std::move(results);
    while (next_ < waiting_.size() && waiting_[next_]) {
      merged_.append(std::move(*waiting_[next_]));
      waiting_[next_].reset();
      ++next_;
    }
  }

  // The merged results, once every part has finished.
  List take() && ABSL_LOCKS_EXCLUDED(mutex_) {
    absl::MutexLock lock(&mutex_);
    return std::move(merged_);
  }

 private:
  mutable absl::Mutex mutex_;
  List merged_ ABSL_GUARDED_BY(mutex_);
  std::vector<std::optional<List>> waiting_ ABSL_GUARDED_BY(mutex_);
  std::size_t next_ ABSL_GUARDED_BY(mutex_) = 0;
};

}  // namespace quarn::shacl
