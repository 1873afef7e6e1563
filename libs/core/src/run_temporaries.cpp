// run_temporaries.cpp: the noted files and helpers, one record behind a lock. The record is never
// destroyed: the watchdog's thread may discard it while the process ends. Files are noted in their
// lexically normal form, so "./clip.wav" and "clip.wav" are one.
#include "quarlo/core/run_temporaries.h"

#include <signal.h>

#include <algorithm>
#include <mutex>
#include <system_error>

namespace quarlo {
namespace {

namespace fs = std::filesystem;

struct Noted {
  std::mutex mu;
  std::vector<fs::path> files;
  std::vector<pid_t> helpers;
};

Noted& noted() {
  static Noted* n = new Noted;
  return *n;
}

template <class T>
void forget(std::vector<T>& list, const T& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

void hold_temporary_file(const fs::path& path) {
  Noted& n = noted();
  std::lock_guard lock(n.mu);
  n.files.push_back(path.lexically_normal());
}

void release_temporary_file(const fs::path& path) {
  Noted& n = noted();
  std::lock_guard lock(n.mu);
  forget(n.files, path.lexically_normal());
}

void hold_helper_process(pid_t group) {
  if (group <= 0) return;
  Noted& n = noted();
  std::lock_guard lock(n.mu);
  n.helpers.push_back(group);
}

void release_helper_process(pid_t group) {
  Noted& n = noted();
  std::lock_guard lock(n.mu);
  forget(n.helpers, group);
}

std::vector<LeftBehind> discard_temporaries() {
  Noted& n = noted();
  std::lock_guard lock(n.mu);
  for (pid_t group : n.helpers) (void)kill(-group, SIGKILL);  // gone already: nothing to end
  std::vector<LeftBehind> left;
  for (const fs::path& file : n.files) {
    std::error_code ec;
    if (!fs::remove(file, ec) && ec) left.push_back({file, ec.message()});
  }
  n.helpers.clear();
  n.files.clear();
  return left;
}

}  // namespace quarlo
