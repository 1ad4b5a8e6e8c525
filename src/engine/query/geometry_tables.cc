/*
 * Supplies value-initialized geometry tables, so no geometry function comes from here.
 */
#include "engine/query/geometry_tables.h"

namespace quarn::engine {

functions::GeometryTables geometry_tables() { return {}; }

}  // namespace quarn::engine
