#include "quarlo/host/frame_timing.h"

#include <cmath>

#include "quarlo/core/fixed_step.h"

namespace quarlo::host {

bool deadline_due(std::optional<Instant> deadline, Instant now) {
  return deadline && seconds_between(now, *deadline) <= kDeadlineTolerance;
}

float frame_dt(WakeReason reason, double deadline_gap, double elapsed, double since_last_frame, float cap) {
  switch (reason) {
    case WakeReason::NoIdleWait:
      return static_cast<float>(std::fmin(elapsed, static_cast<double>(cap)));
    case WakeReason::Deadline:
      return static_cast<float>(std::fmin(since_last_frame, deadline_gap + static_cast<double>(cap)));
    case WakeReason::Other:
      break;
  }
  return static_cast<float>(std::fmin(elapsed, 1.0 / 60.0));
}

CapWait frame_wait_for_cap(uint32_t cap, bool vsync, std::optional<double> refresh_rate) {
  if (cap == 0) return CapWait{vsync, 0.0};
  if (vsync && refresh_rate && *refresh_rate <= cap + 0.5) return CapWait{true, 0.0};
  return CapWait{false, 1.0 / cap};
}

namespace {

FramePacing wanted_pacing(bool unpaced, uint32_t max_fps, bool vsync, uint8_t pacing_mode,
                          std::optional<double> refresh_rate) {
  if (unpaced) return FramePacing{false, 0.0};
  if (max_fps != 0) {
    CapWait w = frame_wait_for_cap(max_fps, vsync, refresh_rate);
    return FramePacing{w.vsync_paces, w.interval};
  }
  bool v = pacing_mode != 0 ? pacing_allows_vsync(pacing_mode, vsync) : vsync;
  return FramePacing{v, frame_interval_for_pacing(pacing_mode)};
}

}  // namespace

FramePacing frame_pacing(bool unpaced, uint32_t max_fps, bool vsync, uint8_t pacing_mode,
                         std::optional<double> refresh_rate, bool vsync_refused) {
  FramePacing p = wanted_pacing(unpaced, max_fps, vsync, pacing_mode, refresh_rate);
  if (!p.vsync || !vsync_refused) return p;
  bool known = refresh_rate && std::isfinite(*refresh_rate) && *refresh_rate > 0;
  double rate = known ? *refresh_rate : kAssumedRefreshRate;
  return FramePacing{false, 1.0 / rate, rate};
}

double pacing_sleep(const FramePacing& pacing, bool has_window, double since_iteration_began) {
  if (!(pacing.interval > 0) || pacing.vsync || !has_window) return 0.0;
  return std::fmax(pacing.interval - since_iteration_began, 0.0);
}

double idle_wait_timeout(std::optional<double> until_deadline, std::optional<double> time_left) {
  double t = std::fmin(until_deadline.value_or(kMaxIdleWait), kMaxIdleWait);
  if (time_left) t = std::fmin(t, *time_left);
  return std::fmax(0.0, t) + kIdleWaitMargin;
}

}  // namespace quarlo::host
