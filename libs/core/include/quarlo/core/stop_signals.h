// stop_signals.h: SIGTERM and SIGINT end a program's run in order: the first raises the stop flag, a
// second ends the process at once.
#pragma once

#include "quarlo/core/stop_flag.h"

namespace quarlo {

// Installs the handlers of SIGTERM and SIGINT for the whole process; a program's entry calls it once,
// before anything else installs its own. The first of them raises the stop flag with its cause and
// kSignalStopGrace, and puts the default action back for both, so the second ends the process.
void install_stop_signals();

// The cause of the first stop signal this process received (Terminate or Interrupt), None before any.
// It stays when the flag is cleared, so a program that runs several engines stops starting them.
StopCause stop_signal_received() noexcept;

}  // namespace quarlo
