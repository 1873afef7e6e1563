// child_process.h: a program started as a child with its own arguments, environment and working folder,
// standard input empty and both output streams in files, for end-to-end tests that wait for it or
// signal it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarlo::testing {

// How a child ended.
struct ExitStatus {
  int code = -1;   // the exit code; -1 when a signal ended it
  int signal = 0;  // the signal that ended it; 0 when it exited
  long peak_kib = 0;  // its largest resident size
};

class ChildProcess {
 public:
  // Starts `program` with `args` and exactly the environment `env`, in `cwd`, writing standard output to
  // `out_file` and standard error to `err_file`. started() says whether it could be started. With
  // `own_group` the child leads a process group of its own, as a shell starts a job. The child starts
  // with exactly `blocked_signals` blocked (none by default), as a parent that blocks signals leaves
  // them blocked across exec.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
               const std::filesystem::path& out_file, const std::filesystem::path& err_file, bool own_group = false,
               const std::vector<int>& blocked_signals = {});
  // A child still running is killed and reaped, so a failed test leaves nothing behind.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Sends `sig` to the child while it runs.
  void signal(int sig) const;
  // Sends `sig` to every process of the child's group, as a terminal's Ctrl-C does (own_group only).
  void signal_group(int sig) const;
  // Waits for the child to end, at most `limit` (none: for ever); none when it still runs after that.
  std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  pid_t pid_ = -1;
  bool own_group_ = false;
  std::optional<ExitStatus> status_;
};

// Waits, at most `limit`, until `file` holds `text`.
bool wait_for_text(const std::filesystem::path& file, std::string_view text, std::chrono::milliseconds limit);

}  // namespace quarlo::testing
