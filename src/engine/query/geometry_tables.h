#pragma once
// The geometry functions that new_evaluator registers before the fn:, afn: and spif: ones:
// the GeoSPARQL function library's 43 rows with its wrapper, then the engine's 12 geometry
// rows, in the order and with the IRIs of functions/geometry_iris.h (see
// functions/registration.h). A build without the geometry code hands empty tables.
#include "functions/registration.h"

namespace quarn::engine {

functions::GeometryTables geometry_tables();

}  // namespace quarn::engine
