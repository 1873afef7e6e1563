// player_install.h: the built player copied into a scratch folder as a user would have it, the log
// lines it writes, and a free UDP port, for the player's end-to-end tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quarlo/testing/udp_port.h"
#include "test_files.h"

namespace quarlo::player::testing {

namespace fs = std::filesystem;

constexpr std::string_view hello_lua = "local Game = {}\nfunction Game.load() end\nreturn Game\n";

// The player installed in a scratch folder, with a home folder of its own.
struct Install {
  TempDir dir{" e2e;"};
  fs::path program = dir / "quarlo";
  fs::path home = dir / "home";
  std::map<std::string, std::string> env{{"HOME", home.string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"SDL_VIDEODRIVER", "quarlo-test-none"},
                                         {"SDL_AUDIODRIVER", "dummy"}};

  Install() { fs::copy_file(QUARLO_PLAYER_EXE, program); }
  void game(std::string_view project, std::string_view main_lua = hello_lua) const {
    write_file(dir / "game" / "quarlo.toml", project);
    write_file(dir / "game" / "main.lua", main_lua);
  }
  fs::path data(std::string_view folder) const { return home / ".local" / "share" / folder; }
  RunResult run(const std::vector<std::string>& args) const { return run_program(program, args, env, dir.path(), scratch()); }
  fs::path scratch() const {
    fs::create_directories(dir / "out");
    return dir / "out";
  }
};

// The message part of each line of a log text.
inline std::vector<std::string> messages(const std::string& log) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    size_t close = line.find("] ");
    out.push_back(close == std::string::npos ? line : line.substr(close + 2));
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return out;
}

inline bool has_message(const std::string& log, std::string_view prefix) {
  for (const std::string& m : messages(log))
    if (m.rfind(prefix, 0) == 0) return true;
  return false;
}

// A hosting player run on a thread of its own. The constructor returns once the host's log says it
// listens (or its run ended first), so a player started after it finds the host however long a loaded
// machine took to start it; its own join request gives up after a few seconds unanswered.
class HostedRun {
 public:
  HostedRun(const Install& host, std::string_view game, const std::vector<std::string>& args)
      : thread_([this, &host, args] {
          result_ = host.run(args);
          done_ = true;
        }) {
    const fs::path log = host.data(game) / "player.log";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (bool ended = false; !listening_ && !ended && std::chrono::steady_clock::now() < until;) {
      ended = done_;  // read before the log, so the last lines of a finished run are seen too
      listening_ = has_message(read_file(log), "[net] hosting on ");
      if (!listening_ && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~HostedRun() {
    if (thread_.joinable()) thread_.join();
  }
  HostedRun(const HostedRun&) = delete;
  HostedRun& operator=(const HostedRun&) = delete;

  bool listening() const { return listening_; }
  // Waits for the host's run to end.
  const RunResult& result() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  RunResult result_;
  std::atomic<bool> done_{false};
  bool listening_ = false;
  std::thread thread_;  // last: it starts once the fields above are made
};

using quarlo::testing::free_udp_port;

}  // namespace quarlo::player::testing
