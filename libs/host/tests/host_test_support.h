// host_test_support.h: fakes for driving the host in tests: a clock that moves only when told, a
// platform back end whose waits move that clock, and plugins that trace their hooks to the log.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarlo/core/app_desc.h"
#include "quarlo/core/clock.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/log/log.h"
#include "quarlo/platform/platform.h"
#include "quarlo/platform/platform_backend.h"
#include "quarlo/render/surface_slot.h"

namespace quarlo::host::testing {

struct FakeClock final : Clock {
  Instant t{5'000'000'000};
  std::vector<double> sleeps;
  Instant now() override { return t; }
  void sleep(double seconds) override {
    sleeps.push_back(seconds);
    if (seconds > 0) t = after_seconds(t, seconds);
  }
  void advance(double seconds) { t = after_seconds(t, seconds); }
};

// The run a test drives: its clock, what the platform was asked, and optional behaviour per pump.
struct FakeRun {
  FakeClock clock;
  std::vector<int64_t> waits;    // ms of every idle wait
  std::vector<bool> presents;    // vsync decision of every present
  bool with_surface = false;     // the back end makes a surface, so the run has a window
  bool vsync_refused = false;    // the window system refuses vsync
  std::function<void(platform::Platform&, Bus&)> on_pump;

  HostEnv env();
};

struct FakeBackend final : platform::PlatformBackend {
  explicit FakeBackend(FakeRun* run) : run(run) {}
  FakeRun* run;
  std::string_view name() const override { return "fake"; }
  void pump(platform::Platform& p, Bus& bus) override {
    if (run->on_pump) run->on_pump(p, bus);
  }
  void wait(platform::Platform&, int64_t ms) override {
    run->waits.push_back(ms);
    run->clock.advance(ms / 1000.0);
  }
  Result<void, platform::PlatformError> create_surface(platform::Platform&, render::SurfaceSlot& slot) override {
    if (!run->with_surface) return err(platform::PlatformError{platform::PlatformError::Kind::Surface, "no gpu"});
    slot.width = 320;
    slot.height = 200;
    slot.backend = 3;
    return {};
  }
  void drop_surface() override {}
  std::optional<double> refresh_rate() const override { return 60.0; }
  void present(bool vsync) override { run->presents.push_back(vsync); }
  bool vsync_refused() const override { return run->vsync_refused; }
  void apply_fullscreen(bool) override {}
  void set_cursor_grab(bool) override {}
  void apply_ime(const platform::TextInputRequest&, bool) override {}
  void rumble(const platform::RumbleRequest&) override {}
};

inline HostEnv FakeRun::env() {
  HostEnv e;
  e.clock = &clock;
  e.make_platform = [this](const AppDesc& app) -> Result<platform::Platform, platform::PlatformError> {
    return platform::Platform::with_backend(app, std::make_unique<FakeBackend>(this));
  };
  return e;
}

// Trace lines go to the log under this target, so they interleave with the host's own lines.
inline constexpr const char* kTraceTarget = "test";
inline void trace(const PluginContext& c, std::string_view what) {
  QLOG(Info, kTraceTarget, "p{}.{}", c.plugin_id, what);
}

// Every hook traces "p<id>.<hook>".
inline void traced_hooks(PluginApi& api) {
  api.init = [](PluginContext& c) { trace(c, "init"); };
  api.on_load = [](PluginContext& c) { trace(c, "on_load"); };
  api.pre_update = [](PluginContext& c, float) { trace(c, "pre_update"); };
  api.fixed_update = [](PluginContext& c, float) { trace(c, "fixed_update"); };
  api.update = [](PluginContext& c, float) { trace(c, "update"); };
  api.on_unload = [](PluginContext& c) { trace(c, "on_unload"); };
  api.shutdown = [](PluginContext& c) { trace(c, "shutdown"); };
}

template <int N>
void traced_entry(PluginApi& api) {
  static const std::string name = fmt::format("p{}", N);
  api.name = name;
  traced_hooks(api);
}

// A plugin with no hooks at all.
template <int N>
void bare_entry(PluginApi& api) {
  static const std::string name = fmt::format("bare{}", N);
  api.name = name;
}

inline void renderer_entry(PluginApi& api) { api.name = "renderer"; }

// The messages of the captured lines whose target is not the tracing plugins', or only those.
inline std::vector<std::string> messages_of(const log::ScopedCapture& capture, bool traces) {
  std::vector<std::string> out;
  for (const std::string& line : capture.lines()) {
    bool is_trace = line.find(std::string(" ") + kTraceTarget + "] ") != std::string::npos;
    if (is_trace != traces) continue;
    out.push_back(line.substr(line.find("] ") + 2));
  }
  return out;
}

// Every captured message in order, traces and host lines together.
inline std::vector<std::string> all_messages(const log::ScopedCapture& capture) { return capture.messages(); }

}  // namespace quarlo::host::testing

#include "quarlo/host/host_state.h"

namespace quarlo::host::testing {

// A host state on the headless platform, for driving the loader and the tick directly.
inline std::unique_ptr<HostState> make_host(AppDesc app, Clock& clock = monotonic_clock()) {
  app = app.apply_defaults();
  return std::make_unique<HostState>(platform::Platform::headless(app), app, std::make_shared<Bus>(), clock);
}

}  // namespace quarlo::host::testing
