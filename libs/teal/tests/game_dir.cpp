// The temporary game directory and its resolver.
#include "game_dir.h"

#include <gtest/gtest.h>

#include <vector>

#include "quarlo/teal/teal_compiler.h"
#include "quarlo/testing/files.h"

namespace quarlo::teal::testing {

namespace fs = std::filesystem;

GameDir::GameDir(std::string_view suffix)
    : folder_("teal-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              std::string(suffix)) {
  set_teal_module_resolver([](const fs::path& dir, std::string_view name) -> Result<TealModule> {
    std::string rel(name);
    for (char& ch : rel) if (ch == '.') ch = '/';
    std::vector<std::string> tried;
    for (const char* ext : {".d.tl", ".tl", ".lua"}) {
      std::string file = rel + ext;
      if (fs::exists(dir / file)) {
        return TealModule{file, quarlo::testing::read_file(dir / file), std::string(ext) == ".lua"};
      }
      tried.push_back(file);
    }
    return err("module '" + std::string(name) + "' not found in " + dir.string() + " (looked for " + tried[0] + ", " +
               tried[1] + ", " + tried[2] + ")");
  });
}

GameDir::~GameDir() { set_teal_module_resolver(nullptr); }

void GameDir::write(const std::string& file, const std::string& text) const {
  quarlo::testing::write_file(folder_ / file, text);
}

void GameDir::remove(const std::string& file) const { fs::remove(folder_ / file); }

}  // namespace quarlo::teal::testing
