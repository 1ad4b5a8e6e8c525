/*
 * Bundles the library's table and wrapper with the engine's own table for registration.
 */
#include "engine/extensions/geometry_tables.h"

#include "geo/functions/library_table.h"

namespace quarn::engine {

functions::GeometryTables geometry_tables() {
  return functions::GeometryTables{geo::library_table(), geo::library_wrapper,
                                   geo::engine_table()};
}

}  // namespace quarn::engine
