// stop_flag.h: the process-wide request to stop code that is still running: raised by a signal or a time
// limit, honoured by the script's count hook and by the engine's long loops.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace quarlo {

// Why running code is asked to stop.
enum class StopCause : uint8_t {
  None = 0,
  RunTimeLimit,   // the run's --max-seconds (plus its grace) has passed
  TestTimeLimit,  // a test ran past its time limit
  Terminate,      // SIGTERM
  Interrupt,      // SIGINT
  FrameTimeLimit, // game code of a frame-limited run ran past one frame's budget
};

// Seconds code may go on running after a signal asked the run to end: the host ends the run at its next
// iteration, so only code that does not return by then is stopped.
inline constexpr double kSignalStopGrace = 1.0;
// Seconds the game code of one frame of a frame-limited run may run before it is stopped (a run limited
// in frames has no time limit, so this is what ends code that never returns there).
inline constexpr double kFrameBudget = 10.0;

// Raises the flag: code still running `after_seconds` from now is stopped. The first cause raised stays
// until it is cleared. Async-signal-safe (lock-free atomics and clock_gettime only).
void raise_stop(StopCause cause, double after_seconds = 0) noexcept;
// The raised cause, due or not; None when nothing was raised. The host's end check reads it.
StopCause stop_raised() noexcept;
// The cause once a stop is due, else None. An armed deadline that has passed raises its cause first.
// Any thread; one clock reading when something is raised or armed, two atomic loads otherwise.
StopCause stop_due() noexcept;
// Forgets the raised cause: the run acted on it.
void clear_stop() noexcept;

// A time limit: the flag raises `cause` by itself once `seconds` from now have passed. One deadline at a
// time; arming again replaces it.
void arm_stop_deadline(StopCause cause, double seconds) noexcept;
// Removes a deadline armed with `cause` and clears a stop that `cause` raised; another cause's deadline
// or stop stays.
void disarm_stop_deadline(StopCause cause) noexcept;

// The text a stopped call fails with: "stopped: the run's time limit", "stopped: the test's time limit",
// "stopped: SIGTERM asked the run to end", "stopped: SIGINT asked the run to end", "stopped: the frame's
// time limit".
std::string_view stop_message(StopCause cause);
// "SIGTERM" or "SIGINT"; empty for the other causes.
std::string_view stop_signal_name(StopCause cause);

// What a long engine loop throws once a stop is due. It unwinds to the API call that started the loop,
// where the script's call wrapper turns it into the Lua error of its message; nothing catches it earlier.
class StopRequested : public std::exception {
 public:
  explicit StopRequested(StopCause cause) : cause_(cause) {}
  StopCause cause() const { return cause_; }
  const char* what() const noexcept override;

 private:
  StopCause cause_;
};

// Throws StopRequested when a stop is due.
void throw_if_stopped();

// A long loop's check, made every iteration: the flag is read on every `every`-th call, so a tight loop
// pays a counter and a loop of heavy iterations reads the flag often enough to end within milliseconds.
class StopPoll {
 public:
  explicit StopPoll(uint32_t every = 1024) : every_(every == 0 ? 1 : every) {}
  void operator()() {
    if (++count_ < every_) return;
    count_ = 0;
    throw_if_stopped();
  }

 private:
  uint32_t every_;
  uint32_t count_ = 0;
};

}  // namespace quarlo
