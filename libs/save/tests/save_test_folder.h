// save_test_folder.h: a fresh temporary folder per test and small file helpers for the save tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/testing/temp_dir.h"

namespace quarlo::save::testing {

inline std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SaveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("save");
    base_ = folder_->path();
    dir_ = base_ / "saves";
  }
  void TearDown() override { folder_.reset(); }

  std::optional<quarlo::testing::TempDir> folder_;

  std::filesystem::path base_;  // holds the save folder and anything a test puts beside it
  std::filesystem::path dir_;   // the save folder; not created until a write or a test makes it
};

}  // namespace quarlo::save::testing
