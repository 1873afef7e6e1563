// frame_timing.h: every timing decision of the host loop as a pure function of the times it is given.
// A minimum here ignores a NaN operand (std::fmin), unlike std::min.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/core/clock.h"

namespace quarlo::host {

inline constexpr double kDeadlineTolerance = 0.002;  // seconds; a deadline this close counts as due
inline constexpr float kMaxFrameDt = 0.1f;           // seconds; the cap of a frame's dt
inline constexpr double kMaxIdleWait = 1.0;          // seconds; longest idle wait before the margin
inline constexpr double kIdleWaitMargin = 0.000999;  // seconds; any wait above zero becomes >= 1 ms
inline constexpr double kMinimizedSleep = 0.05;      // seconds per iteration while minimised
inline constexpr double kHeadlessFrameSleep = 0.01;  // seconds after each frame of a headless run
inline constexpr double kAssumedRefreshRate = 60.0;  // Hz; a display that reports no rate

// A set deadline is due when at most 0.002 s lie between `now` and it (a passed deadline is due).
bool deadline_due(std::optional<Instant> deadline, Instant now);

// Why the loop woke for this frame, from its idle-wait flag.
enum class WakeReason : uint8_t {
  NoIdleWait = 0,  // no idle wait since the last frame (or the start)
  Deadline = 1,    // an idle wait, and the frame deadline is due now
  Other = 2,       // an idle wait for any other cause
};

// The frame's dt: reason 0 min(elapsed, cap); reason 1 min(since last frame, deadline gap + cap);
// reason 2 min(elapsed, 1/60). `deadline_gap` is from the last frame to the deadline.
float frame_dt(WakeReason reason, double deadline_gap, double elapsed, double since_last_frame, float cap);

// Under a frame-rate cap: whether vsync alone keeps the rate at or under the cap, and the interval to
// sleep frames to (0: none).
struct CapWait {
  bool vsync_paces = false;
  double interval = 0.0;  // seconds
};
CapWait frame_wait_for_cap(uint32_t cap, bool vsync, std::optional<double> refresh_rate);

// How a frame that ran is paced: the vsync decision handed to the platform's present, and the
// interval frames are slept to.
struct FramePacing {
  bool vsync = false;
  double interval = 0.0;             // seconds; 0: none
  double vsync_stand_in_hz = 0.0;     // vsync was refused: the rate frames are slept to instead; 0: not
};
// An `unpaced` frame (a recorded one, or one that keeps a network session's wall clock on its own
// schedule) is neither slept nor presented with vsync. With `vsync_refused` (the window system did not
// take the vsync swap interval), a frame that vsync would have paced is presented without it and slept
// to the display's refresh rate (60 Hz when it reports none), so a run never spins.
FramePacing frame_pacing(bool unpaced, uint32_t max_fps, bool vsync, uint8_t pacing_mode,
                         std::optional<double> refresh_rate, bool vsync_refused = false);

// The sleep after a paced frame: the rest of the interval, only without vsync and with a window.
double pacing_sleep(const FramePacing& pacing, bool has_window, double since_iteration_began);

// The idle wait's timeout: max(0, min(until the deadline or 1, 1, time left of the limit)) + 0.000999.
// `until_deadline` none: no deadline; `time_left` none: no time limit.
double idle_wait_timeout(std::optional<double> until_deadline, std::optional<double> time_left);

}  // namespace quarlo::host
