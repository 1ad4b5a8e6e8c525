#pragma once
// A table file built in the scratch directory for ingestion into one column family.
#include <filesystem>
#include <string_view>

namespace quarn::store::rocks::bulk {

struct TableFile {
  std::string_view family;
  std::filesystem::path path;
};

}  // namespace quarn::store::rocks::bulk
