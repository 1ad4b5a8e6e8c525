#pragma once
// The evaluator configuration that every evaluation the engine starts gets afresh (a query's
// general evaluator and top-k road, the bind join's filters, each update's WHERE clause), with
// every extension function registered; and the list of geometry function IRIs.
#include <string>
#include <vector>

#include "sparql/eval/config.h"

namespace quarn::engine {

// Default settings plus the geometry library's functions, the engine's geometry functions
// and the fn:, afn: and spif: functions, registered in that order (a later registration of an
// IRI replaces an earlier one). Changes to one configuration never reach another.
sparql::EvaluatorConfig new_evaluator();

// Every geometry function IRI once, in ascending byte order.
std::vector<std::string> geosparql_functions();

}  // namespace quarn::engine
