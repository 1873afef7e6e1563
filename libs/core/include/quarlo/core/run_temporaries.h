// run_temporaries.h: files and helper processes a run makes for a while and settles itself as it ends
// in order (a recording's staged video and sound, the ffmpeg writing them). A process that must end
// without unwinding (the stop watchdog) runs none of that code, so they are noted here while they
// exist, and its last act discards them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarlo {

// Notes a file the run will rename or remove before it ends in order. Any thread.
void hold_temporary_file(const std::filesystem::path& path);
// The file was published or kept on purpose: it is no longer the run's to discard. A file that was
// removed or renamed away may stay noted; discarding skips a name that is not there.
void release_temporary_file(const std::filesystem::path& path);

// Notes a helper process that leads a process group of its own. Any thread.
void hold_helper_process(pid_t group);
// The helper ended and was reaped.
void release_helper_process(pid_t group);

struct LeftBehind {
  std::filesystem::path path;
  std::string reason;  // why it could not be removed
};

// Kills every noted helper's group (SIGKILL: nothing of it writes again), then removes every noted
// file that is still there, and forgets them all; returns the files that could not be removed. Safe
// while another thread is stuck anywhere outside the functions above.
std::vector<LeftBehind> discard_temporaries();

}  // namespace quarlo
