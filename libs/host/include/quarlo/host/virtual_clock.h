// virtual_clock.h: a host clock that moves only by what the loop sleeps, and at once, so a headless
// run's frames keep their fixed dt and nothing waits for real time (the test driver's clock).
#pragma once

#include "quarlo/core/clock.h"

namespace quarlo::host {

// Main thread only: the loop is its one reader and sleeper.
class VirtualClock final : public Clock {
 public:
  Instant now() override { return now_; }
  // Moves the clock by `seconds` and returns at once; 0, less or NaN moves nothing.
  void sleep(double seconds) override;

 private:
  Instant now_{};
};

}  // namespace quarlo::host
