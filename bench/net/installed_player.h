// installed_player.h: a built player installed in a folder of its own (the program, a game folder and a
// home) and run as a separate process, for the benchmarks that set two players against each other over
// UDP on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quarlo::bench {

class InstalledPlayer {
 public:
  // Installs `program` under root/name with the game `main_lua` named `game` in its project file.
  InstalledPlayer(const std::filesystem::path& root, const std::string& name, const std::string& game,
                  const std::string& main_lua, const std::filesystem::path& program);
  InstalledPlayer(const InstalledPlayer&) = delete;
  InstalledPlayer& operator=(const InstalledPlayer&) = delete;
  ~InstalledPlayer() { stop(); }

  // Runs the player with `args` (headless, without sound, binding 127.0.0.1), its output discarded.
  void start(const std::vector<std::string>& args);
  void stop();  // SIGTERM, then waits for it
  std::string log() const;  // its player.log so far
  std::pair<long, long> memory() const;  // VmRSS and VmHWM in kB
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path dir_;
  std::string game_;
  pid_t pid_ = -1;
};

// Polls `pred` every 100 ms for up to `limit`; its last answer.
bool wait_for(const std::function<bool()>& pred, std::chrono::seconds limit);

}  // namespace quarlo::bench
