// stop_alarm.h: the thread that runs game code hears of a stop the moment it falls due.
//
// Game code may be in a loop that checks nothing (the script's count hook is installed only once a stop
// is due), so neither that thread nor a poll would notice the moment. A kernel timer goes off then and
// interrupts that one thread with a signal of its own, whose handler runs the function given here.
#pragma once

namespace quarlo {

// Runs on the alarm's thread, inside a signal handler, each time a stop has fallen due: only what a
// signal handler may do.
using StopAlarm = void (*)() noexcept;

// Makes the calling thread the one the alarm interrupts and `on_due` what it runs there, until a call
// from another thread takes it over (one thread at a time runs game code); the alarm's signal is
// unblocked on the calling thread, whatever mask it inherited. A stop that is due already rings at once.
// False when the system gives no timer or the signal cannot be unblocked: nothing rings, so the caller
// watches for stops itself.
bool set_stop_alarm(StopAlarm on_due);

// The real-time signal the alarm interrupts with.
int stop_alarm_signal();

}  // namespace quarlo
