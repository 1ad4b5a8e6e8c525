#include "functions/geometry_iris.h"

#include <algorithm>

namespace quarn::functions {

std::vector<std::string> geo_ext_iris() {
  return {GEO_EXT_TABLE_IRIS.begin(), GEO_EXT_TABLE_IRIS.end()};
}

std::vector<std::string> geosparql_functions() {
  std::vector<std::string> iris(GEOF_TABLE_IRIS.begin(), GEOF_TABLE_IRIS.end());
  iris.insert(iris.end(), GEO_EXT_TABLE_IRIS.begin(), GEO_EXT_TABLE_IRIS.end());
  // std::string compares its bytes as unsigned values, a prefix first.
  std::sort(iris.begin(), iris.end());
  iris.erase(std::unique(iris.begin(), iris.end()), iris.end());
  return iris;
}

}  // namespace quarn::functions
