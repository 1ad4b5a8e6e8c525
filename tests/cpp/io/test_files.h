/*
 * Gives a test its own directory under the system's temporary folder, where it writes files by
 * name and gets back full paths that hold only while the object lives.
 */
#pragma once
// A scratch folder for tests that need real files; removed with the object.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace quarn::io::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    // The process id keeps test processes running side by side apart, the counter the objects
    // within one process.
    path_ = std::filesystem::temp_directory_path() /
            ("quarn-io-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }

  std::string write(const std::string& name, const std::string& bytes) const {
    std::string file = (path_ / name).string();
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace quarn::io::testing
