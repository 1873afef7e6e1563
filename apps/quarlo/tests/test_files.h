// test_files.h: scratch folders, files, environment changes and program runs for the player tests.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quarlo/testing/child_process.h"
#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"

namespace quarlo::player::testing {

namespace fs = std::filesystem;

// A scratch folder named "quarlo-player<tag>-XXXXXX" (the end-to-end tests put a space and a semicolon
// in the tag).
class TempDir : public quarlo::testing::TempDir {
 public:
  explicit TempDir(std::string_view tag = "") : quarlo::testing::TempDir("player" + std::string(tag)) {}
};

using quarlo::testing::read_file;
using quarlo::testing::write_file;

// Sets (or, with none, unsets) environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first.c_str(), it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out, err;
  long peak_kib = 0;   // the program's largest resident size
};

// Runs `program` with `args` and exactly the environment `env`, in `cwd`, standard input empty, and
// collects both output streams through files in `scratch`.
inline RunResult run_program(const fs::path& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, const fs::path& cwd,
                             const fs::path& scratch) {
  fs::path out_file = scratch / "stdout.txt", err_file = scratch / "stderr.txt";
  RunResult r;
  quarlo::testing::ChildProcess child(program, args, env, cwd, out_file, err_file);
  if (!child.started()) return r;
  std::optional<quarlo::testing::ExitStatus> status = child.wait();
  if (!status) return r;
  r.exit_code = status->code;
  r.peak_kib = status->peak_kib;
  r.out = read_file(out_file);
  r.err = read_file(err_file);
  return r;
}

// Copies `player` into `dir` with the game `name` (entry main.lua) beside it, and gives the environment
// that runs it on `display` with its data under `dir`; the player's log is then `player_log(dir, name)`.
inline std::map<std::string, std::string> install_windowed_game(const fs::path& player, const fs::path& dir,
                                                                std::string_view name,
                                                                std::string_view main_lua,
                                                                const std::string& display) {
  fs::copy_file(player, dir / "quarlo");
  write_file(dir / "game" / "quarlo.toml", "name = \"" + std::string(name) + "\"\nentry = \"main.lua\"\n");
  write_file(dir / "game" / "main.lua", main_lua);
  fs::create_directories(dir / "out");
  return {{"HOME", (dir / "home").string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"PATH", "/usr/bin:/bin"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"DISPLAY", display}};
}

inline fs::path player_log(const fs::path& dir, std::string_view name) {
  return dir / "data" / std::string(name) / "player.log";
}

using quarlo::testing::wait_for_text;

}  // namespace quarlo::player::testing
