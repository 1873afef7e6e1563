// stop_watchdog.cpp: the watchdog's thread. It keeps the cause it last found due and when it first found
// it so; a poll that finds nothing due, or another cause, starts the wait again, so only one stop left
// due without a break for the whole patience ends the process.
#include "quarlo/core/stop_watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quarlo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollInterval{100};

}  // namespace

StopWatchdog::StopWatchdog(StuckStopHandler handler, void* user, double patience)
    : handler_(handler), user_(user), patience_(patience), thread_([this] { watch(); }) {}

StopWatchdog::~StopWatchdog() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void StopWatchdog::watch() {
  StopCause seen = StopCause::None;
  Clock::time_point since{};
  auto patience = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(patience_));
  std::unique_lock lock(mu_);
  while (!wake_.wait_for(lock, kPollInterval, [this] { return ending_; })) {
    StopCause due = stop_due();
    Clock::time_point now = Clock::now();
    if (due != seen) {
      seen = due;
      since = now;
    }
    if (seen == StopCause::None || now - since < patience) continue;
    int code = handler_(seen, user_);
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    std::_Exit(code);
  }
}

}  // namespace quarlo
