#include "quarlo/testing/stop_check.h"

#include "quarlo/core/stop_flag.h"

namespace quarlo::testing {

std::optional<std::string> stop_check(const std::function<void()>& call) {
  try {
    call();
  } catch (const StopRequested&) {
    return "stopped with no stop raised";
  }
  raise_stop(StopCause::TestTimeLimit);
  std::optional<std::string> problem = "ran to its end past a due stop";
  try {
    call();
  } catch (const StopRequested& e) {
    problem = e.cause() == StopCause::TestTimeLimit ? std::nullopt : std::optional<std::string>("stopped for another cause");
  }
  clear_stop();
  return problem;
}

}  // namespace quarlo::testing
