// virtual_clock.cpp: the virtual clock.
#include "quarlo/host/virtual_clock.h"

namespace quarlo::host {

void VirtualClock::sleep(double seconds) {
  if (seconds > 0) now_ = after_seconds(now_, seconds);
}

}  // namespace quarlo::host
