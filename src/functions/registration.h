#pragma once
// Registration of the extension functions with the SPARQL evaluator.
//
// Every evaluation gets a fresh evaluator configuration with its registrations made in this
// order:
//   1. the GeoSPARQL function library's rows, each callable made by the library's wrapper,
//      which hands the function its geometry arguments re-expressed in CRS84;
//   2. the engine's geometry rows, plain forwarders;
//   3. the fn:, afn: and spif: functions (functions_table.h), plain forwarders.
// A later registration of an IRI replaces the earlier callable; keys compare as exact bytes
// (letter case counts, no IRI normalisation). Which engine rows replace library rows is
// geo/functions/library_table.h's to say.
//
// How the geometry code plugs in: the engine hands a `GeometryTables` value holding geo/'s two
// tables and its library wrapper (the geometry code sits above this layer). Empty tables
// register nothing there.
#include <span>
#include <string>
#include <vector>

#include "functions/extension_function.h"
#include "sparql/eval/config.h"

namespace quarn::functions {

// Turns a library function into the callable registered for it.
using LibraryWrapper = sparql::CustomFunction (*)(ExtensionFunction);

struct GeometryTables {
  std::span<const FunctionEntry> library;  // the library rows, or none
  LibraryWrapper wrap_library = nullptr;   // none: a plain forwarder
  std::span<const FunctionEntry> engine;   // the engine rows, or none
};

struct Registration {
  std::string iri;
  sparql::CustomFunction callable;
};

// The callable that passes the arguments to `function` and its result back unchanged.
sparql::CustomFunction plain_forwarder(ExtensionFunction function);

// Every registration in its order: library rows, engine rows, then the functions table.
std::vector<Registration> registration_list(const GeometryTables& geometry);

// A configuration with default settings and the registrations of `registration_list`
// inserted in order.
sparql::EvaluatorConfig configuration_with(const GeometryTables& geometry);

}  // namespace quarn::functions
