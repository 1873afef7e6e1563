// game_dir.h: a temporary game directory for the tests, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "quarlo/testing/temp_dir.h"

namespace quarlo::script::testing {

class GameDir {
 public:
  GameDir();  // a fresh folder holding "game", named after the running test
  ~GameDir();
  GameDir(const GameDir&) = delete;
  GameDir& operator=(const GameDir&) = delete;

  void write(const std::string& file, const std::string& text) const;  // creates parent folders
  const std::filesystem::path& root() const { return root_; }

 private:
  quarlo::testing::TempDir folder_;
  std::filesystem::path root_;  // folder_/game
};

}  // namespace quarlo::script::testing
