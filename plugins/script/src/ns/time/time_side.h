// time_side.h: quarlo.time's part of the ScriptState: the frame clock, the fixed-step clock, the run
// seed and the zero of quarlo.time.clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "fixed.h"

namespace quarlo::script {

struct TimeSide {
  double dt = 0;              // seconds of the current frame; 0 in a paused frame
  uint64_t frame_number = 0;  // running frames started
  double elapsed = 0;         // seconds: sum of the running frames' dt
  FixedClock clock;           // replaced by the load
  uint64_t seed = 0;          // the run seed
  std::chrono::steady_clock::time_point clock_base;  // quarlo.time.clock's zero; set at registration
};

}  // namespace quarlo::script
