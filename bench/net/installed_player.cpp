// installed_player.cpp: the player is copied beside its game folder, as a player finds its game, and
// run with its own HOME, so its log and saves stay in the folder.
#include "installed_player.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace quarlo::bench {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

InstalledPlayer::InstalledPlayer(const fs::path& root, const std::string& name, const std::string& game,
                                 const std::string& main_lua, const fs::path& program)
    : dir_(root / name), game_(game) {
  fs::create_directories(dir_ / "game");
  fs::create_directories(dir_ / "home");
  fs::copy_file(program, dir_ / "quarlo", fs::copy_options::overwrite_existing);
  std::ofstream(dir_ / "game" / "quarlo.toml") << fmt::format("name = \"{}\"\nentry = \"main.lua\"\n", game);
  std::ofstream(dir_ / "game" / "main.lua") << main_lua;
}

void InstalledPlayer::start(const std::vector<std::string>& args) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_ = fork();
  if (pid_ != 0) return;
  if (chdir(dir_.c_str()) != 0) _exit(127);
  std::string home = "HOME=" + (dir_ / "home").string();
  std::vector<std::string> env{home, "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=quarlo-test-none",
                               "SDL_AUDIODRIVER=dummy", "QUARLO_NET_BIND=127.0.0.1"};
  std::vector<std::string> argv{"./quarlo"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  for (std::string& s : env) e.push_back(s.data());
  a.push_back(nullptr), e.push_back(nullptr);
  if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
  execve(a[0], a.data(), e.data());
  _exit(127);
}

void InstalledPlayer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string InstalledPlayer::log() const {
  return read_text(dir_ / "home" / ".local" / "share" / game_ / "player.log");
}

std::pair<long, long> InstalledPlayer::memory() const {
  std::istringstream in(read_text(fmt::format("/proc/{}/status", pid_)));
  long rss = -1, hwm = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
  }
  return {rss, hwm};
}

bool wait_for(const std::function<bool()>& pred, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

}  // namespace quarlo::bench
