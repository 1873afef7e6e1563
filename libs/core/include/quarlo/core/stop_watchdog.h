// stop_watchdog.h: the last resort of a stop nothing honours. Code stuck inside one C call (a
// backtracking string.find) never reaches the count hook or a long loop's poll, so a thread of its own
// ends the process once a due stop has waited too long.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "quarlo/core/stop_flag.h"

namespace quarlo {

// Seconds a due stop may stay due before the watchdog ends the process.
inline constexpr double kStuckStopPatience = 5.0;

// Says why the process ends and gives its exit code. It runs on the watchdog's thread while the main
// thread is stuck, so it touches only what is safe from another thread (the log, its own locked records).
using StuckStopHandler = int (*)(StopCause cause, void* user);

// While it lives, a thread reads the stop flag ten times a second. A stop that stays due for `patience`
// seconds (the code it asked to stop did not return, and nothing cleared it) makes it call the handler,
// flush the standard streams and end the process with the handler's code through std::_Exit: no
// destructor, exit handler or game callback runs after that.
class StopWatchdog {
 public:
  StopWatchdog(StuckStopHandler handler, void* user, double patience = kStuckStopPatience);
  ~StopWatchdog();
  StopWatchdog(const StopWatchdog&) = delete;
  StopWatchdog& operator=(const StopWatchdog&) = delete;

 private:
  void watch();

  StuckStopHandler handler_;
  void* user_;
  double patience_;        // seconds
  std::mutex mu_;
  std::condition_variable wake_;
  bool ending_ = false;    // guarded by mu_: the destructor asks the thread to return
  std::thread thread_;     // last: it starts once the fields above are set
};

}  // namespace quarlo
