#pragma once
// The geometry functions that new_evaluator registers before the fn:, afn: and spif: ones:
// the GeoSPARQL function library's rows with its wrapper, then the engine's geometry rows
// (geo/functions/library_table.h; the order is functions/registration.h's).
#include "functions/registration.h"

namespace quarn::engine {

functions::GeometryTables geometry_tables();

}  // namespace quarn::engine
