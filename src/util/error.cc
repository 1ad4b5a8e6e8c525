/*
 * Throws InvariantFailure holding its own copy of the message.
 */
#include "util/error.h"

namespace quarn::util {

void invariant_failure(std::string_view message) { throw InvariantFailure(std::string(message)); }

}  // namespace quarn::util
