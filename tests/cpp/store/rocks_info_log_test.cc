// The store's info log: each start renames the last LOG and keeps INFO_LOG_FILES logs in all, a
// LOG that reaches MAX_INFO_LOG_BYTES is renamed so too, and lines reach the file whole.
#include <algorithm>
#include <cstdarg>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "rocks_test_support.h"
#include "store/rocks/info_log.h"

namespace quarn::store {
namespace {

std::vector<std::string> log_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("LOG")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void log(rocksdb::Logger& logger, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logger.Logv(rocksdb::InfoLogLevel::INFO_LEVEL, format, ap);
  va_end(ap);
}

TEST(InfoLog, AStartRenamesTheLastLogAndKeepsTheNewestOnes) {
  TempDir dir;
  for (int i = 1; i <= 7; ++i) std::ofstream(dir / ("LOG.old." + std::to_string(1000 + i))) << i;
  std::ofstream(dir / "LOG") << "the last session";
  std::ofstream(dir / "LOG.old.x") << "not an old log";
  auto logger = rocks::open_info_log(dir.path());
  log(*logger, "opened %s with %d families", "the store", 14);
  std::vector<std::string> names = log_names(dir.path());
  ASSERT_EQ(names.size(), rocks::INFO_LOG_FILES + 1) << testing::PrintToString(names);
  EXPECT_EQ(names[0], "LOG");
  // The three newest of the seven, and the last LOG under the time it was renamed.
  EXPECT_EQ(names[1], "LOG.old.1005");
  EXPECT_EQ(names[3], "LOG.old.1007");
  EXPECT_EQ(read_file(dir / names[4]), "the last session");
  EXPECT_EQ(names[5], "LOG.old.x");
  std::string text = read_file(dir / "LOG");
  EXPECT_TRUE(text.ends_with(" opened the store with 14 families\n")) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(InfoLog, AFullLogIsRolledOverAndLongLinesStayWhole) {
  TempDir dir;
  auto logger = rocks::open_info_log(dir.path());
  const std::string line(1000, 'x');
  for (std::size_t written = 0; written <= 2 * rocks::MAX_INFO_LOG_BYTES; written += line.size()) {
    log(*logger, "%s", line.c_str());
  }
  std::vector<std::string> names = log_names(dir.path());
  EXPECT_EQ(names.size(), 3u) << testing::PrintToString(names);
  EXPECT_LT(logger->GetLogFileSize(), rocks::MAX_INFO_LOG_BYTES);
  std::ifstream in(dir / "LOG");
  for (std::string read; std::getline(in, read);) {
    ASSERT_TRUE(read.ends_with(" " + line)) << read.substr(0, 80);
  }
}

}  // namespace
}  // namespace quarn::store
