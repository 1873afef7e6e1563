// frame_requests.h: the run's shared frame requests (redraw, soonest deadline) and the loop counters.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/core/clock.h"

namespace quarlo {

// One per run, owned by the host, reached from every plugin context. The host alone writes the
// counters and clears `redraw` and a due `deadline`; plugins ask for frames through the functions below.
struct FrameRequests {
  std::optional<Instant> deadline;      // soonest moment some plugin wants a frame; none: no request
  uint64_t iterations = 0;              // loop iterations so far (+1 at the top of each)
  uint64_t frames_run = 0;              // frames run so far (+1 before each)
  uint64_t idle_waits = 0;              // idle waits so far (+1 before each)
  bool redraw = false;                  // a frame is wanted as soon as possible
  bool wall_clock = false;              // set during a frame by a plugin whose peers live in real time (a
                                        // network session); the host reads and clears it after the frame
  Clock* clock = &monotonic_clock();    // the run's clock, which `request_frame_in` measures from
};

// Longest delay `request_frame_in` honours: one day.
inline constexpr double kMaxFrameDelaySeconds = 86400.0;

// Asks for a frame as soon as possible.
void request_frame(FrameRequests& requests);
// Asks for a frame at `at`; an earlier pending deadline stays (the soonest request wins).
void request_frame_at(FrameRequests& requests, Instant at);
// Asks for a frame `seconds` after `now`: NaN or <= 0 asks for one at once; the delay is capped at a day.
void request_frame_in(FrameRequests& requests, double seconds, Instant now);

}  // namespace quarlo
