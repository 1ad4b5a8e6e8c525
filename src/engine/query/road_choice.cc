#include "engine/query/road_choice.h"

namespace quarn::engine {

std::optional<std::expected<QueryOutcome, RequestError>> choose_road(const sparql::Query&,
                                                                     QueryView&) {
  return std::nullopt;
}

}  // namespace quarn::engine
