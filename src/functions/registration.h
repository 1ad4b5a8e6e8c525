#pragma once
// Registration of the extension functions with the SPARQL evaluator.
//
// Every evaluation gets a fresh evaluator configuration with 104 registrations, made in this
// order:
//   1. the GeoSPARQL function library: 43 rows (GEOF_TABLE_IRIS), each callable made by the
//      library's wrapper, which hands the function its geometry arguments re-expressed in
//      CRS84;
//   2. the engine's geometry functions: 12 rows (GEO_EXT_TABLE_IRIS), plain forwarders;
//   3. the 49 fn:, afn: and spif: functions (functions_table.h), plain forwarders.
// A later registration of an IRI replaces the earlier callable; keys compare as exact bytes
// (letter case counts, no IRI normalisation). The geometry rows 6-11 of step 2 replace six
// library rows, so 98 IRIs remain.
//
// How the geometry code plugs in: it provides a `GeometryTables` value holding its two tables,
// whose row texts are GEOF_TABLE_IRIS and GEO_EXT_TABLE_IRIS in that order (geometry_iris.h),
// and its library wrapper. Empty tables register nothing there.
#include <span>
#include <string>
#include <vector>

#include "functions/extension_function.h"
#include "sparql/eval/config.h"

namespace quarn::functions {

// Turns a library function into the callable registered for it.
using LibraryWrapper = sparql::CustomFunction (*)(ExtensionFunction);

struct GeometryTables {
  std::span<const FunctionEntry> library;  // the 43 library rows, or none
  LibraryWrapper wrap_library = nullptr;   // none: a plain forwarder
  std::span<const FunctionEntry> engine;   // the 12 engine rows, or none
};

struct Registration {
  std::string iri;
  sparql::CustomFunction callable;
};

// The callable that passes the arguments to `function` and its result back unchanged.
sparql::CustomFunction plain_forwarder(ExtensionFunction function);

// Every registration in its order: library rows, engine rows, then the 49 functions.
std::vector<Registration> registration_list(const GeometryTables& geometry);

// A configuration with default settings and the registrations of `registration_list`
// inserted in order.
sparql::EvaluatorConfig configuration_with(const GeometryTables& geometry);

}  // namespace quarn::functions
