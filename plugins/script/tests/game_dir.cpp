// game_dir.cpp: temporary game directories.
#include "game_dir.h"

#include <gtest/gtest.h>

#include "quarlo/testing/files.h"

namespace quarlo::script::testing {

namespace {

std::string folder_tag() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("script-") + info->test_suite_name() + "-" + info->name();
}

}  // namespace

GameDir::GameDir() : folder_(folder_tag()), root_(folder_ / "game") { std::filesystem::create_directories(root_); }

GameDir::~GameDir() = default;

void GameDir::write(const std::string& file, const std::string& text) const {
  quarlo::testing::write_file(root_ / file, text);
}

}  // namespace quarlo::script::testing
