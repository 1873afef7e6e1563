// stuck_stop.h: what the player and quarlo-host-run do when game code stuck in a call that cannot be
// stopped outlasts the watchdog: the reason in the log, an unfinished recording's temporary files
// removed (a line names each that cannot be), then the exit a quit or the limit would give.
#pragma once

#include <filesystem>
#include <optional>

#include "quarlo/core/stop_watchdog.h"

namespace quarlo::player {

// The watchdog's handler for one host run; `user` is the run's log file (a const
// std::optional<std::filesystem::path>*, named last on standard error when present) or null. Exit 0
// after a signal (the run was asked to end), 1 after the run's time limit or a frame's budget.
int end_stuck_host_run(StopCause cause, void* user);

}  // namespace quarlo::player
