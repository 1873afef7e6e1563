// main_loop.h: the host: builds the bus, the platform and the plugins, runs the loop, shuts down.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "quarlo/core/app_desc.h"
#include "quarlo/core/clock.h"
#include "quarlo/core/result.h"
#include "quarlo/host/frame_timing.h"
#include "quarlo/platform/platform.h"

namespace quarlo::host {

struct HostState;

// Seconds a frame of a run driven by a play file advances the game, as a test frame does.
inline constexpr float kPlayFrameDt = 1.0f / 60.0f;

// What the host reads time from and how it makes its platform. The defaults are the real ones; tests
// hand in a clock of their own and a platform whose waits move that clock.
struct HostEnv {
  Clock* clock = &monotonic_clock();
  // What a headless run's clock moves after each frame; the test driver makes it one game frame.
  double headless_frame_sleep = kHeadlessFrameSleep;
  // Seconds every frame advances the game whatever the clock says (kPlayFrameDt for a play file's
  // run, so its frames are the same in every run); 0: measured from the clock. A recording's own
  // interval comes first.
  float fixed_frame_dt = 0;
  // Called in place of Platform::init / Platform::headless when set.
  std::function<Result<platform::Platform, platform::PlatformError>(const AppDesc&)> make_platform;
};

// Runs the app with the host run arguments (-headless, -max-frames=N, ...) on the calling thread.
// True when the run ended well; false when the platform could not be made, or when a screenshot was
// asked for and not written (no window, no answer, a failed capture, the run ended first).
bool run_main_loop(const AppDesc& app, std::span<const std::string> args, const HostEnv& env = {});

// One dispatch point: the queued ui.engine_settings, app.max_fps and app.vsync requests, read in place,
// then Bus::dispatch.
void host_dispatch_point(HostState& host);
void apply_engine_settings_request(HostState& host);
void apply_max_fps_request(HostState& host);
void apply_vsync_request(HostState& host);

}  // namespace quarlo::host
