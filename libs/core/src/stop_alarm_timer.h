// stop_alarm_timer.h: what the stop flag and its alarm tell each other inside the core target.
#pragma once

#include <cstdint>

namespace quarlo {

// The monotonic time in microseconds at which stop_due() stops answering None, as the flag's words
// stand: the raised stop's due time, else the armed deadline; 0 when neither is set. Async-signal-safe.
uint64_t next_stop_due_us() noexcept;

// Whether that time has come. Unlike stop_due() it leaves the words as they are: a passed deadline is
// raised by the first reader in the code, as without an alarm. Async-signal-safe.
bool stop_due_time_passed() noexcept;

// Sets the alarm's timer to next_stop_due_us(); nothing when there is no alarm. Every change of the
// flag's words calls it. Async-signal-safe (timer_settime and atomics only).
void reset_stop_alarm() noexcept;

}  // namespace quarlo
