// host_run_game.h: a one-file Teal game written to a scratch folder and run through quarlo-host-run
// as a new user runs it: a private home and data folder, a plain PATH, the dummy audio driver, and the
// X display when one is given, and any further variables.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/testing/child_process.h"
#include "test_files.h"

namespace quarlo::player::testing {

// The environment of a run: a private home and data folder, a plain PATH, the dummy audio driver, the
// whole log on standard error (QUARLO_LOG=info; an empty value in `extra_env` gives the runner's brief
// standard error), the X display when one is given, then `extra_env`.
inline std::map<std::string, std::string> host_run_env(const TempDir& dir, const std::string& display,
                                                       const std::map<std::string, std::string>& extra_env = {}) {
  std::map<std::string, std::string> env{{"HOME", (dir / "home").string()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"QUARLO_LOG", "info"}};
  if (!display.empty()) env["DISPLAY"] = display;
  for (const auto& [name, value] : extra_env) env[name] = value;
  return env;
}

inline std::vector<std::string> host_run_argv(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{(dir / "game").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs the game already written in dir/game, with dir/out as the working folder.
inline RunResult run_host_folder(const TempDir& dir, const std::vector<std::string>& args, const std::string& display,
                                 const std::map<std::string, std::string>& extra_env = {}) {
  fs::create_directories(dir / "out");
  return run_program(QUARLO_HOST_RUN_EXE, host_run_argv(dir, args), host_run_env(dir, display, extra_env), dir.path(),
                     dir / "out");
}

// Starts the run of dir/game and returns at once; its standard error grows in dir/out/stderr.txt.
inline std::unique_ptr<quarlo::testing::ChildProcess> start_host_folder(
    const TempDir& dir, const std::vector<std::string>& args, const std::string& display,
    const std::map<std::string, std::string>& extra_env = {}) {
  fs::create_directories(dir / "out");
  return std::make_unique<quarlo::testing::ChildProcess>(QUARLO_HOST_RUN_EXE, host_run_argv(dir, args),
                                                         host_run_env(dir, display, extra_env), dir.path(),
                                                         dir / "out" / "stdout.txt", dir / "out" / "stderr.txt");
}

inline RunResult run_host_game(const TempDir& dir, std::string_view project, std::string_view main,
                               const std::vector<std::string>& args, const std::string& display,
                               const std::map<std::string, std::string>& extra_env = {}) {
  write_file(dir / "game" / "quarlo.toml", project);
  write_file(dir / "game" / "main.tl", main);
  return run_host_folder(dir, args, display, extra_env);
}

// The port a run hosting on 127.0.0.1 listens on, once its standard error (`err_file`) says so within
// `limit`; none when it does not.
inline std::optional<uint16_t> wait_for_loopback_port(const fs::path& err_file, std::chrono::milliseconds limit) {
  constexpr std::string_view kHosting = "[net] hosting on 127.0.0.1:";
  if (!quarlo::testing::wait_for_text(err_file, kHosting, limit)) return std::nullopt;
  std::string log = read_file(err_file);
  return static_cast<uint16_t>(std::stoi(log.substr(log.find(kHosting) + kHosting.size())));
}

}  // namespace quarlo::player::testing
