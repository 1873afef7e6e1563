#include "quarlo/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "quarlo/testing/files.h"

namespace quarlo::testing {

namespace fs = std::filesystem;

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const fs::path& cwd, const fs::path& out_file,
                           const fs::path& err_file, bool own_group, const std::vector<int>& blocked_signals)
    : own_group_(own_group) {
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
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : blocked_signals) sigaddset(&blocked, sig);
  posix_spawnattr_setsigmask(&attr, &blocked);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (!started() || status_) return;
  ::kill(pid_, SIGKILL);
  (void)wait();
}

void ChildProcess::signal(int sig) const {
  if (started() && !status_) ::kill(pid_, sig);
}

void ChildProcess::signal_group(int sig) const {
  if (started() && !status_ && own_group_) ::kill(-pid_, sig);
}

std::optional<ExitStatus> ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  if (status_ || !started()) return status_;
  auto until = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
  for (;;) {
    int raw = 0;
    rusage usage{};
    pid_t got = wait4(pid_, &raw, limit ? WNOHANG : 0, &usage);
    if (got == pid_) {
      ExitStatus s;
      s.peak_kib = usage.ru_maxrss;
      if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
      if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
      status_ = s;
      return status_;
    }
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (limit && std::chrono::steady_clock::now() >= until) return std::nullopt;
    if (limit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool wait_for_text(const fs::path& file, std::string_view text, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ec;
    if (fs::exists(file, ec) && read_file(file).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace quarlo::testing
