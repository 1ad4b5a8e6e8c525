#pragma once
// Readable failure output for store values in tests.
#include <ostream>

#include "store/encoded_quad.h"
#include "store/storage_error.h"

namespace quarn::store {

inline void PrintTo(const EncodedQuad& quad, std::ostream* out) { *out << quad.debug(); }
inline void PrintTo(const StorageError& error, std::ostream* out) { *out << error.debug(); }

}  // namespace quarn::store

namespace quarn::core {

inline void PrintTo(TermId id, std::ostream* out) { *out << id.debug(); }

}  // namespace quarn::core
