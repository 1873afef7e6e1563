// stuck_stop.cpp: the host run's watchdog handler.
#include "quarlo/player/stuck_stop.h"

#include <fmt/format.h>

#include "quarlo/core/number_text.h"
#include "quarlo/core/run_temporaries.h"
#include "quarlo/log/log.h"
#include "quarlo/player/player.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::player {
namespace {

std::string stop_reason(StopCause cause) {
  if (std::string_view signal = stop_signal_name(cause); !signal.empty())
    return fmt::format("{} asked the run to end", signal);
  if (cause == StopCause::FrameTimeLimit)
    return fmt::format("one frame's game code ran for {} s", number_text(kFrameBudget));
  return "the run's time limit passed";
}

}  // namespace

int end_stuck_host_run(StopCause cause, void* user) {
  QLOG(Error, "player", "[player] game code is stuck in a call that cannot be stopped, {} s after {}; the process ends here, {}",
       number_text(kStuckStopPatience), stop_reason(cause),
       script::game_end_words());
  for (const LeftBehind& file : discard_temporaries())
    QLOG(Error, "player", "[player] the unfinished recording's {} could not be removed: {}", file.path.string(),
         file.reason);
  if (user) print_log_location(*static_cast<const std::optional<std::filesystem::path>*>(user));
  return stop_signal_name(cause).empty() ? 1 : 0;
}

}  // namespace quarlo::player
