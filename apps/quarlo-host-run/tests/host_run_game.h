// host_run_game.h: a one-file Teal game written to a scratch folder and run through quarlo-host-run
// as a new user runs it: a private home and data folder, a plain PATH, the dummy audio driver, and the
// X display when one is given, and any further variables; and a host and a client of one game.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

// One game's two runs over UDP on loopback, each in a scratch folder of its own with the game as
// main.lua: the host (bound to 127.0.0.1) first, then, once it says its port, the client. Both get SIGTERM
// when the pair goes, and their ends are awaited.
struct HostClientRuns {
  TempDir hosting{"-host"}, joining{"-client"};
  fs::path host_err = hosting / "out" / "stderr.txt";
  fs::path client_err = joining / "out" / "stderr.txt";
  std::unique_ptr<quarlo::testing::ChildProcess> host, client;

  // `project(role, port)` is each end's quarlo.toml ("host" with port 0, "client" with the host's);
  // false when the host never said its port.
  template <class Project>
  bool start(Project&& project, std::string_view main, const std::vector<std::string>& host_args,
             const std::vector<std::string>& client_args) {
    write_file(hosting / "game" / "quarlo.toml", project("host", 0));
    write_file(hosting / "game" / "main.lua", main);
    host = start_host_folder(hosting, host_args, "", {{"QUARLO_NET_BIND", "127.0.0.1"}});
    std::optional<uint16_t> port = wait_for_loopback_port(host_err, std::chrono::seconds(120));
    if (!port) return false;
    write_file(joining / "game" / "quarlo.toml", project("client", *port));
    write_file(joining / "game" / "main.lua", main);
    client = start_host_folder(joining, client_args, "");
    return true;
  }
  ~HostClientRuns() {
    for (auto* run : {&client, &host})
      if (*run) (*run)->signal(SIGTERM);
    if (client) EXPECT_TRUE(client->wait(std::chrono::seconds(120))) << read_file(client_err);
    if (host) EXPECT_TRUE(host->wait(std::chrono::seconds(120))) << read_file(host_err);
  }
};

}  // namespace quarlo::player::testing
