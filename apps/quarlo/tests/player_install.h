// player_install.h: the built player copied into a scratch folder as a user would have it, the log
// lines it writes, and a free UDP port, for the player's end-to-end tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// A UDP port nothing listens on now.
inline uint16_t free_udp_port() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace quarlo::player::testing
