// stuck_stop.cpp: the host run's watchdog handler.
#include "quarlo/player/stuck_stop.h"

#include <fmt/format.h>

#include "quarlo/core/number_text.h"
#include "quarlo/log/log.h"
#include "quarlo/player/player.h"

namespace quarlo::player {

int end_stuck_host_run(StopCause cause, void* user) {
  std::string_view signal = stop_signal_name(cause);
  std::string why = signal.empty() ? std::string("the run's time limit passed") : fmt::format("{} asked the run to end", signal);
  QLOG(Error, "player",
       "[player] game code is stuck in a call that cannot be stopped, {} s after {}; the process ends here, "
       "without Game.unload",
       number_text(kStuckStopPatience), why);
  if (user) print_log_location(*static_cast<const std::optional<std::filesystem::path>*>(user));
  return signal.empty() ? 1 : 0;
}

}  // namespace quarlo::player
