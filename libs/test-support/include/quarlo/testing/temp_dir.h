// temp_dir.h: a fresh scratch folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string_view>

namespace quarlo::testing {

// A new folder under the system's temporary folder, named "quarlo-<tag>-XXXXXX" with a unique end. A slash
// in the tag becomes "_"; anything else a file name can hold stays (some tests put a space and a semicolon there).
class TempDir {
 public:
  explicit TempDir(std::string_view tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quarlo::testing
