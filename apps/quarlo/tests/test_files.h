// test_files.h: scratch folders, files, environment changes and program runs for the player tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  RunResult r;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.peak_kib = usage.ru_maxrss;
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

// Waits, at most `limit`, until `file` holds `text`.
inline bool wait_for_text(const fs::path& file, std::string_view text, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(file) && read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace quarlo::player::testing
