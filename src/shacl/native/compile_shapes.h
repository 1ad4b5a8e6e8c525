#pragma once
// The first entry of the native engine: reads the shapes graph of the store and compiles every
// shape it finds (targets, path, constraints, per-constraint annotations) into CompiledShapes.
// Nothing is copied and nothing is written; the first error ends the compilation.
#include "shacl/common/shacl_error.h"
#include "shacl/common/validation_graphs.h"
#include "shacl/native/shapes_ir.h"
#include "store/storage.h"

namespace quarn::shacl::native {

// The 65 SHACL local names a shape node may carry; any other sh: predicate on a compiled shape
// node refuses the compilation.
extern const std::string_view NATIVE_SHAPE_PREDICATES[65];

// How deep shape references may nest while compiling (each level is a shape compiled while
// compiling the one that refers to it); deeper chains fail with IllFormedShapes rather than
// exhaust the thread's stack.
inline constexpr std::uint32_t COMPILE_NESTING_LIMIT = 256;

ShaclResult<CompiledShapes> compile_shapes(const store::Storage& storage,
                                           const ValidationGraphs& graphs);

}  // namespace quarn::shacl::native
