// stop_flag.cpp: two atomic words, the raised stop and the armed deadline, each a cause in the top byte
// and a monotonic time in microseconds below it, so a raise is one compare-and-swap that a signal handler
// may make. A deadline turns into a raised stop the first time a reader finds it passed; from then on it
// is due at once for every reader. Every change of the words resets the alarm (stop_alarm.cpp) to the
// next due moment.
#include "quarlo/core/stop_flag.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "stop_alarm_timer.h"

namespace quarlo {
namespace {

constexpr int kCauseShift = 56;
constexpr uint64_t kTimeMask = (uint64_t{1} << kCauseShift) - 1;

std::atomic<uint64_t> raised{0};  // 0: nothing raised
std::atomic<uint64_t> armed{0};   // 0: no deadline
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// CLOCK_MONOTONIC, the clock steady_clock reads, through the one call signal handlers may make.
uint64_t now_us() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

uint64_t word(StopCause cause, double after_seconds) noexcept {
  uint64_t at = now_us();
  if (after_seconds > 0) {
    double us = std::fmin(after_seconds * 1e6, static_cast<double>(kTimeMask));
    at = std::min<uint64_t>(at + static_cast<uint64_t>(us), kTimeMask);
  }
  return (static_cast<uint64_t>(cause) << kCauseShift) | (at & kTimeMask);
}

StopCause cause_of(uint64_t w) noexcept { return static_cast<StopCause>(w >> kCauseShift); }
uint64_t time_of(uint64_t w) noexcept { return w & kTimeMask; }

}  // namespace

uint64_t next_stop_due_us() noexcept {
  uint64_t r = raised.load();
  uint64_t a = armed.load();
  uint64_t w = r != 0 ? r : a;  // a raised stop holds the flag: a deadline waits until it is cleared
  return w == 0 ? 0 : std::max<uint64_t>(time_of(w), 1);
}

bool stop_due_time_passed() noexcept {
  uint64_t at = next_stop_due_us();
  return at != 0 && now_us() >= at;
}

void raise_stop(StopCause cause, double after_seconds) noexcept {
  if (cause == StopCause::None) return;
  uint64_t expected = 0;
  if (raised.compare_exchange_strong(expected, word(cause, after_seconds))) reset_stop_alarm();
}

StopCause stop_raised() noexcept { return cause_of(raised.load()); }

StopCause stop_due() noexcept {
  uint64_t r = raised.load();
  if (r == 0) {
    uint64_t a = armed.load();
    if (a == 0 || now_us() < time_of(a)) return StopCause::None;
    raised.compare_exchange_strong(r, a);  // another raise may have come first; it stays
    r = raised.load();
    if (r == 0) return StopCause::None;  // cleared in between
  }
  return now_us() >= time_of(r) ? cause_of(r) : StopCause::None;
}

void clear_stop() noexcept {
  raised.store(0);
  reset_stop_alarm();
}

void arm_stop_deadline(StopCause cause, double seconds) noexcept {
  armed.store(cause == StopCause::None ? 0 : word(cause, seconds));
  reset_stop_alarm();
}

void disarm_stop_deadline(StopCause cause) noexcept {
  bool changed = false;
  uint64_t a = armed.load();
  if (a != 0 && cause_of(a) == cause) changed |= armed.compare_exchange_strong(a, 0);
  uint64_t r = raised.load();
  if (r != 0 && cause_of(r) == cause) changed |= raised.compare_exchange_strong(r, 0);
  if (changed) reset_stop_alarm();
}

std::string_view stop_message(StopCause cause) {
  switch (cause) {
    case StopCause::RunTimeLimit: return "stopped: the run's time limit";
    case StopCause::TestTimeLimit: return "stopped: the test's time limit";
    case StopCause::Terminate: return "stopped: SIGTERM asked the run to end";
    case StopCause::Interrupt: return "stopped: SIGINT asked the run to end";
    case StopCause::FrameTimeLimit: return "stopped: the frame's time limit";
    case StopCause::None: break;
  }
  return "stopped";
}

std::string_view stop_signal_name(StopCause cause) {
  if (cause == StopCause::Terminate) return "SIGTERM";
  if (cause == StopCause::Interrupt) return "SIGINT";
  return {};
}

const char* StopRequested::what() const noexcept { return stop_message(cause_).data(); }

void throw_if_stopped() {
  if (StopCause c = stop_due(); c != StopCause::None) throw StopRequested(c);
}

}  // namespace quarlo
