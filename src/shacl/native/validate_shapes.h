#pragma once
// The second entry of the native engine: validates the data graph against compiled shapes by
// reading the live store, and reports every problem found.
#include <cstdint>
#include <optional>
#include <vector>

#include "shacl/common/engine_differences.h"
#include "shacl/common/result_list.h"
#include "shacl/common/validation_result.h"
#include "shacl/common/shacl_error.h"
#include "shacl/native/shapes_ir.h"
#include "store/storage.h"
#include "util/cancel_flag.h"
#include "util/parallel_tasks.h"

namespace quarn::shacl::native {

using ValidationResult = shacl::ValidationResult<TermId>;

struct ValidationReport {
  // The first HELD_RESULTS results (shacl/common/result_list.h), in the order found.
  std::vector<ValidationResult> results;
  // Every result, held or not.
  std::uint64_t result_count = 0;
  // Every result has severity sh:Debug or sh:Trace (so also when there is none).
  bool conforms = true;
};

// Class hierarchy walks stop at this many classes; a walk cut there is an error, not a guess.
inline constexpr std::size_t CLASS_WALK_LIMIT = 10'000;
// The work one run may do (shape checks, path steps and key comparisons) before it ends with
// an error: the backstop against shapes or data that would keep the store locked for hours.
inline constexpr std::uint64_t DEFAULT_WORK_BUDGET = 1'000'000'000;

// Once `cancel` is set the run stops with an Interrupted error; it reads the flag as it
// spends its work budget. The shapes, and ranges of the focus nodes of a shape, are checked on
// up to `threads` threads (the calling one included); the report is the same on any number.
ShaclResult<ValidationReport> validate_shapes(const CompiledShapes& shapes,
                                              const store::Storage& storage,
                                              std::uint64_t work_budget = DEFAULT_WORK_BUDGET,
                                              util::CancelFlag* cancel = nullptr,
                                              std::size_t threads = util::usable_cpus());

}  // namespace quarn::shacl::native
