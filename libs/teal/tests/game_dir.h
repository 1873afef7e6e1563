// game_dir.h: a game directory in a fresh temporary folder for the compiler's tests, with a module
// resolver over it like the runtime's (.d.tl, .tl, then .lua; relative file names with '/').
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quarlo/testing/temp_dir.h"

namespace quarlo::teal::testing {

class GameDir {
 public:
  explicit GameDir(std::string_view suffix = "");  // installs the resolver on this thread
  ~GameDir();                                      // removes the folder and the resolver
  GameDir(const GameDir&) = delete;
  GameDir& operator=(const GameDir&) = delete;

  void write(const std::string& file, const std::string& text) const;
  void remove(const std::string& file) const;
  const std::filesystem::path& root() const { return folder_.path(); }

 private:
  quarlo::testing::TempDir folder_;
};

}  // namespace quarlo::teal::testing
