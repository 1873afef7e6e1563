// main_loop.cpp: start-up, the loop and shutdown of one run.
//
// Each iteration pumps the platform, takes the waker, decides whether a frame is needed (PerFrame,
// a pinned loop, a redraw, a due deadline or a non-empty queue), holds a dispatch point, then either
// sleeps while minimised, runs a frame, or waits idle in the platform, and finally checks the end
// conditions. Every time reading and every sleep goes through the run's Clock, and every decision
// about time is one of the pure functions of frame_timing.h.
//
// The screenshot driver (screenshot.h) and the recording driver attach at fixed places: their argument
// readers before the loop's own, the no-window refusal after the surface (then the recording's claim
// of its sound file, which can refuse the run too), their polls after the waker, the recording's
// fixed dt and pacing, the screenshot's per-frame step after the tick, their end checks after the
// quit check (a screenshot beside a recording ends the run only once the recording is done, and the
// recording's last frame only once the screenshot is), and their last polls, outcome and account (and
// the release of an unused sound file) at shutdown.
#include "quarlo/host/main_loop.h"

#include <cmath>
#include <optional>
#include <utility>

#include "quarlo/core/events.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/host/frame_timing.h"
#include "quarlo/host/host_state.h"
#include "quarlo/host/loader.h"
#include "quarlo/host/record.h"
#include "quarlo/host/run_flags.h"
#include "quarlo/host/screenshot.h"
#include "quarlo/host/tick.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/app_messages.h"
#include "quarlo/payloads/ui_messages.h"

namespace quarlo::host {
namespace {

constexpr const char* kTarget = "quarlo_host::main_loop";

// The last queued message of `kind` that decodes.
template <class Record, class Decode>
std::optional<Record> last_request(const Bus& bus, std::string_view kind, Decode decode) {
  std::optional<Record> found;
  for (const BusEvent& e : bus.pending())
    if (e.is(kind))
      if (auto r = decode(e.payload())) found = *r;
  return found;
}

Result<platform::Platform, platform::PlatformError> make_platform(const AppDesc& app, const HostEnv& env) {
  if (env.make_platform) return env.make_platform(app);
  if (app.headless) return platform::Platform::headless(app);
  return platform::Platform::init(app);
}

// Run state local to the loop.
struct LoopRun {
  uint64_t frame_limit = 0;   // iterations; 0: none
  double time_limit = 0.0;    // seconds from the start; not above 0: none
  uint64_t iterations = 0;    // iterations finished
  Instant start, previous_begin, last_frame;
  bool idle_waited = false;   // an idle wait since the last frame
  bool vsync_stand_in_logged = false;  // the run logged that it paces in place of a refused vsync
  bool wall_clock_logged = false;       // the run logged that its frames keep to the wall clock
  std::optional<Instant> wall_due;      // when the next frame may start, while frames keep to the wall clock
  double headless_frame_sleep = kHeadlessFrameSleep;
  float fixed_dt = 0;         // seconds each frame advances the game; 0: measured
  std::optional<ScreenshotSession> screenshot;  // -screenshot=: one capture, then the run ends (or goes on
                                                // to the end of a recording asked beside it)
  bool screenshot_done_logged = false;          // the run said it goes on for the recording
  bool recording_done_logged = false;           // the run said it goes on for the screenshot
  std::optional<RecordSession> record;          // -record=: every wanted frame recorded
};

// Seconds of game time each frame of the run advances whatever the clock says: a recording's interval,
// or the fixed dt of a play file's run; 0 when frames are measured.
double fixed_frame_seconds(const LoopRun& run) {
  return run.record ? static_cast<double>(run.record->frame_interval()) : static_cast<double>(run.fixed_dt);
}

void pace_frame(HostState& host, LoopRun& run, Instant iteration_begin) {
  // A frame of fixed game time in a network session waits for the wall clock: its peers run in real
  // time. Such frames, like every recorded one, are neither slept to a cap nor presented with vsync.
  double interval = fixed_frame_seconds(run);
  bool scheduled = std::exchange(host.frame_requests.wall_clock, false) && interval > 0;
  bool refused = host.platform.vsync_refused();
  std::optional<double> rate;
  if (host.max_fps != 0 || refused) rate = host.platform.refresh_rate();
  FramePacing p = frame_pacing(run.record.has_value() || scheduled, host.max_fps, host.vsync,
                               host.engine_settings.pacing_mode(), rate, refused);
  if (p.vsync_stand_in_hz > 0 && !run.vsync_stand_in_logged) {
    run.vsync_stand_in_logged = true;
    QLOG(Info, kTarget, "[host] vsync unavailable; pacing to {} Hz", number_text(p.vsync_stand_in_hz));
  }
  host.platform.present(p.vsync);
  double rest = pacing_sleep(p, host.platform.has_window(), seconds_between(iteration_begin, host.clock->now()));
  // The frames start on a schedule one interval apart, so waking late does not add up. The schedule
  // starts a whole interval after the session's first frame ends, so the game is never ahead of the
  // wall clock; a frame that runs past the next one's start has that one start at once and the schedule
  // go on from there, so slow frames neither wait more nor hurry the frames after them.
  if (scheduled) {
    if (!run.wall_clock_logged) {
      run.wall_clock_logged = true;
      QLOG(Info, kTarget, "[host] {}the game is in a network session; frames keep to the wall clock",
           run.record ? "record: " : "");
    }
    Instant now = host.clock->now();
    run.wall_due = after_seconds(run.wall_due.value_or(now), interval);
    if (seconds_between(*run.wall_due, now) > 0) run.wall_due = now;
    rest = seconds_between(now, *run.wall_due);
  } else {
    run.wall_due.reset();
  }
  if (rest > 0) host.clock->sleep(rest);
}

// One loop iteration; false when the loop ends.
bool iterate(HostState& host, LoopRun& run) {
  Clock& clock = *host.clock;
  FrameRequests& fr = host.frame_requests;
  Instant now = clock.now();
  double elapsed = seconds_between(run.previous_begin, now);
  run.previous_begin = now;
  fr.iterations++;

  host.platform.frame(*host.bus);
  if (host.waker->take()) fr.redraw = true;
  if (run.screenshot && run.screenshot->is_pending()) {
    fr.redraw = true;
    run.screenshot->poll(*host.bus);
  }
  if (run.record) {
    fr.redraw = true;
    run.record->poll(*host.bus);
    run.record->on_frame(fr.frames_run + 1, *host.bus);
  }

  std::optional<Instant> deadline = fr.deadline;
  bool due = deadline_due(deadline, now);
  bool needed = host.app.loop_mode == LoopMode::PerFrame || host.per_frame_pinned || fr.redraw || due ||
                !host.bus->queue_empty();
  fr.redraw = false;
  if (due) fr.deadline.reset();

  host_dispatch_point(host);

  if (host.platform.is_minimized()) {
    clock.sleep(kMinimizedSleep);
    FrameState s = should_run_frame(host);
    run_tick(host, s.running, s.minimized, static_cast<float>(std::fmin(elapsed, kMaxFrameDt)));
  } else if (needed) {
    WakeReason reason = !run.idle_waited ? WakeReason::NoIdleWait : due ? WakeReason::Deadline : WakeReason::Other;
    double gap = due ? seconds_between(run.last_frame, *deadline) : 0.0;
    float dt = run.record       ? run.record->frame_interval()
               : run.fixed_dt > 0 ? run.fixed_dt
                                  : frame_dt(reason, gap, elapsed, seconds_between(run.last_frame, now), kMaxFrameDt);
    run.last_frame = now;
    run.idle_waited = false;
    fr.frames_run++;
    FrameState s = should_run_frame(host);
    run_tick(host, s.running, s.minimized, dt);
    if (run.screenshot) run.screenshot->on_frame(fr.frames_run, *host.bus);
    pace_frame(host, run, now);
  } else {
    run.idle_waited = true;
    fr.idle_waits++;
    Instant fresh = clock.now();
    std::optional<double> until_deadline, time_left;
    if (fr.deadline) until_deadline = seconds_between(fresh, *fr.deadline);
    if (run.time_limit > 0) time_left = run.time_limit - seconds_between(run.start, fresh);
    host.platform.wait_events(static_cast<float>(idle_wait_timeout(until_deadline, time_left)));
  }

  if (host.platform.quit_requested) {
    QLOG(Info, kTarget, "[host] quit requested, exiting");
    return false;
  }
  // A signal is a quit request too. Its stop stays raised: the plugins' unloading that follows (the
  // game's unload hook above all) is stopped as any frame is once the signal's grace has passed, and
  // the watchdog ends a call that never returns. Whoever ends the code it was for clears it.
  if (std::string_view signal = stop_signal_name(stop_raised()); !signal.empty()) {
    QLOG(Info, kTarget, "[host] {} received, exiting", signal);
    return false;
  }
  // A screenshot and a recording beside it never cut each other short: the run ends once both are
  // done, the recording at its last frame (one without a last frame goes on to the run's limits).
  if (run.screenshot) {
    bool shot = !run.screenshot->is_pending();
    bool recorded = run.record && run.record->last_frame && fr.frames_run >= *run.record->last_frame;
    if (shot && !run.record) {
      QLOG(Info, kTarget, "[host] screenshot done, exiting");
      return false;
    }
    if (shot && recorded) {
      QLOG(Info, kTarget, "[host] screenshot and recording done, exiting");
      return false;
    }
    if (shot && !std::exchange(run.screenshot_done_logged, true))
      QLOG(Info, kTarget, "[host] screenshot done; the run goes on to the end of the recording");
    if (recorded && !std::exchange(run.recording_done_logged, true))
      QLOG(Info, kTarget, "[host] record: frame {} was the last to record; the run goes on for the screenshot",
           *run.record->last_frame);
  }
  if (run.record && run.record->refused()) {
    QLOG(Error, kTarget, "[host] record: the renderer cannot record, exiting");
    return false;
  }
  run.iterations++;
  if (run.frame_limit != 0 && run.iterations >= run.frame_limit) {
    QLOG(Info, kTarget, "[host] frame limit reached ({}), exiting", run.frame_limit);
    return false;
  }
  if (run.time_limit > 0 && seconds_between(run.start, clock.now()) >= run.time_limit) {
    QLOG(Info, kTarget, "[host] time limit reached ({}s), exiting", number_text(run.time_limit));
    return false;
  }
  // A frame that kept to the wall clock has slept already.
  if (needed && !host.platform.has_window() && !run.wall_due) clock.sleep(run.headless_frame_sleep);
  return true;
}

}  // namespace

void apply_engine_settings_request(HostState& host) {
  if (auto s = last_request<EngineSettings>(*host.bus, EngineSettings::kKind, decode_engine_settings))
    host.engine_settings = *s;
}

void apply_max_fps_request(HostState& host) {
  auto r = last_request<MaxFpsRequest>(*host.bus, MaxFpsRequest::kKind, decode_max_fps_request);
  if (!r) return;
  uint32_t cap = r->fps;
  if (cap == host.max_fps) return;
  QLOG(Info, kTarget, "[host] frame rate cap set to {} fps (0: none) by app.max_fps", cap);
  host.max_fps = cap;
}

void apply_vsync_request(HostState& host) {
  auto r = last_request<SwitchRequest>(*host.bus, kAppVsync, decode_switch_request);
  if (!r) return;
  bool on = r->on;
  if (on == host.vsync) return;
  QLOG(Info, kTarget, "[host] vsync {} by app.vsync", on ? "on" : "off");
  host.vsync = on;
}

void host_dispatch_point(HostState& host) {
  apply_engine_settings_request(host);
  apply_max_fps_request(host);
  apply_vsync_request(host);
  // A refusal is published while renderer.record is delivered, and a later dispatch point of the same
  // frame would deliver it before the next iteration's poll could see it.
  if (host.record) host.record->poll(*host.bus);
  host.bus->dispatch();
}

bool run_main_loop(const AppDesc& desc, std::span<const std::string> args, const HostEnv& env) {
  AppDesc app = desc.apply_defaults();
  check_plugin_order(app);
  std::optional<ScreenshotSession> screenshot = parse_screenshot_args(args);
  std::optional<RecordSession> record = parse_record_args(args);
  RunFlags flags = parse_run_flags(args);
  if (record) flags = recorded_run_flags(*record, flags, screenshot.has_value());

  auto bus = std::make_shared<Bus>();
  app.headless = flags.headless;
  app.fullscreen = flags.fullscreen;
  auto made = make_platform(app, env);
  if (!made) {
    QLOG(Error, kTarget, "[host] {}", made.error().text());
    return false;
  }
  HostState host(std::move(*made), app, bus, *env.clock);

  host.vsync = !flags.no_vsync;
  host.max_fps = flags.max_fps;
  if (host.max_fps != 0) QLOG(Info, kTarget, "[host] frame rate capped at {} fps", host.max_fps);
  host.muted = flags.mute || flags.headless;
  if (host.muted) QLOG(Info, kTarget, "[host] audio muted for this run");
  if (!app.version.empty()) QLOG(Info, kTarget, "[{}] version {}", app.title, app.version);
  QLOG(Info, kTarget, "[{}] booting (loader: {})", app.title, "static");

  auto surface = host.platform.create_surface(host.surface_slot);
  if (surface) {
    host.platform.reset_surface_viewport();
  } else if (host.platform.backend != platform::Backend::None) {
    QLOG(Error, kTarget, "[host] {}; running without rendering", surface.error().text());
  } else {
    QLOG(Info, kTarget, "[host] headless: no render surface, renderer idles");
  }
  // A capture without a window ends the run before any plugin is loaded; the screenshot's check first.
  const char* no_window =
      !host.platform.has_window() && screenshot ? "screenshot: there is no window to capture"
      : !host.platform.has_window() && record   ? "record: there is no window to record"
                                                : nullptr;
  if (no_window) {
    QLOG(Error, kTarget,
         "[host] {} (a -headless run, a build without -DQUARLO_WINDOWED=ON, or no GPU surface); run a windowed build "
         "without -headless",
         no_window);
    host.platform.shutdown();
    return false;
  }
  if (record) {
    Result<void> claimed = record->claim_sound_file();
    if (!claimed) {
      QLOG(Error, "quarlo_host::record", "[host] record: {}", claimed.error());
      host.platform.shutdown();
      return false;
    }
  }

  (void)load_static_plugins(host);  // always true: a bad descriptor stops the program instead
  update_loop_mode(host);
  if (host.app.loop_mode == LoopMode::DamageDriven && host.per_frame_pinned)
    QLOG(Warn, kTarget, "[host] app '{}' is DamageDriven but a plugin declared PerFrame; loop will run continuously",
         host.app.title);
  host.engine_settings.bytes[0] = flags.no_pause_unfocused ? 0 : 1;

  LoopRun run;
  run.screenshot = std::move(screenshot);
  run.record = std::move(record);
  if (run.record) host.record = &*run.record;
  run.frame_limit = flags.max_frames;
  run.headless_frame_sleep = env.headless_frame_sleep;
  run.fixed_dt = env.fixed_frame_dt;
  run.time_limit = flags.max_seconds > 0 ? flags.max_seconds : 0.0;
  run.start = run.last_frame = run.previous_begin = host.clock->now();
  while (iterate(host, run)) {
  }

  Loader::unload_all(host);
  host.record = nullptr;
  // An answer the renderer gave in the last frame is still queued: a run that ended just after its
  // screenshot was written succeeds.
  if (run.screenshot) run.screenshot->poll(*host.bus);
  if (run.record) run.record->poll(*host.bus);
  host.platform.shutdown();
  bool good = true;
  if (run.screenshot && run.screenshot->is_pending()) {
    QLOG(Error, kTarget, "[host] screenshot: the run ended before frame {} (raise -max-frames / -max-seconds)",
         run.screenshot->frame + 1);
    good = false;
  } else if (run.screenshot) {
    good = run.screenshot->state == ScreenshotSession::Written;
  }
  if (good && run.record) good = run.record->finish();
  if (run.record) run.record->release_sound_file();
  QLOG(Info, kTarget, "[host] clean exit");
  return good;
}

}  // namespace quarlo::host
