#include "quarlo/host/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "host_test_support.h"
#include "quarlo/core/frame_requests.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/core/waker.h"

namespace quarlo::host {
namespace {

using namespace testing;

bool run(FakeRun& fake, const AppDesc& app, std::vector<std::string> args) {
  return run_main_loop(app, args, fake.env());
}

AppDesc damage_driven(std::vector<PluginEntryFn> plugins) {
  AppDesc app;
  app.kind = AppKind::Tool;  // DamageDriven by default
  app.static_plugins = std::move(plugins);
  return app;
}

AppDesc per_frame(std::vector<PluginEntryFn> plugins) {
  AppDesc app;
  app.static_plugins = std::move(plugins);
  return app;
}

// Reports the loop counters when it shuts down.
void counting_entry(PluginApi& api) {
  api.name = "renderer";
  api.shutdown = [](PluginContext& c) {
    const FrameRequests& fr = *c.frame_requests();
    trace(c, fmt::format("iterations={} frames={} idle={}", fr.iterations, fr.frames_run, fr.idle_waits));
  };
}

// Traces the dt of every update.
void dt_entry(PluginApi& api) {
  api.name = "renderer";
  api.update = [](PluginContext& c, float dt) { trace(c, fmt::format("dt={:.6f}", dt)); };
}

std::vector<std::string> traces(const log::ScopedCapture& c) { return messages_of(c, true); }
std::vector<std::string> host_lines(const log::ScopedCapture& c) { return messages_of(c, false); }

bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(MainLoop, PerFrameRunEndsAtTheFrameLimitAndShutsDownCleanly) {
  FakeRun fake;
  log::ScopedCapture capture;
  EXPECT_TRUE(run(fake, per_frame({counting_entry}), {"-max-frames=3"}));
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.iterations=3 frames=3 idle=0"}));
  auto lines = host_lines(capture);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"[host] frame limit reached (3), exiting", "[platform] shut down",
                                      "[host] clean exit"}));
  EXPECT_EQ(fake.clock.sleeps, (std::vector<double>{0.01, 0.01}));  // not after the last iteration
  EXPECT_TRUE(fake.waits.empty());
}

TEST(MainLoop, DamageDrivenIdleIterationsCountTowardsTheFrameLimit) {
  FakeRun fake;
  log::ScopedCapture capture;
  EXPECT_TRUE(run(fake, damage_driven({counting_entry}), {"-max-frames=4"}));
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.iterations=4 frames=0 idle=4"}));
  EXPECT_EQ(fake.waits, (std::vector<int64_t>{1000, 1000, 1000, 1000}));
  EXPECT_TRUE(fake.clock.sleeps.empty());
}

template <int Micros>
void deadline_entry(PluginApi& api) {
  dt_entry(api);
  api.init = [](PluginContext& c) { c.request_frame_in(Micros / 1e6); };
}

TEST(MainLoop, DeadlineWithinToleranceRunsAFrameAtOnce) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake, damage_driven({deadline_entry<1500>}), {"-max-frames=1"});
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.dt=0.000000"}));
  EXPECT_TRUE(fake.waits.empty());
}

TEST(MainLoop, FartherDeadlineEndsTheIdleWaitAndDrivesDt) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake, damage_driven({deadline_entry<3000>, counting_entry}), {"-max-frames=3"});
  EXPECT_EQ(fake.waits, (std::vector<int64_t>{3, 1000}));  // 0.003 + 0.000999 s, then nothing pending
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.dt=0.003000", "p2.iterations=3 frames=1 idle=2"}));
}

// Advances the clock 0.3 s in its first update: a hitch.
void hitch_entry(PluginApi& api) {
  dt_entry(api);
  api.update = [](PluginContext& c, float dt) {
    trace(c, fmt::format("dt={:.6f}", dt));
    static_cast<FakeClock*>(c.frame_requests()->clock)->advance(c.frame_requests()->frames_run == 1 ? 0.3 : 0);
  };
}

TEST(MainLoop, HitchIsCappedAtATenth) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake, per_frame({hitch_entry}), {"-max-frames=2"});
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.dt=0.000000", "p1.dt=0.100000"}));
}

TEST(MainLoop, FrameAfterAnIdleWaitNotEndedByADeadlineGetsOneSixtieth) {
  FakeRun fake;
  int pumps = 0;
  fake.on_pump = [&](platform::Platform&, Bus& bus) {
    if (++pumps == 2) bus.publish("test.poke", std::string_view(""));
  };
  log::ScopedCapture capture;
  (void)run(fake, damage_driven({dt_entry}), {"-max-frames=2"});
  EXPECT_EQ(fake.waits, (std::vector<int64_t>{1000}));
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.dt=0.016667"}));
}

TEST(MainLoop, WakerAsksForAFrame) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake,
            damage_driven({+[](PluginApi& api) {
                             api.name = "net";
                             api.init = [](PluginContext& c) { c.waker()->wake(); };
                           },
                           counting_entry}),
            {"-max-frames=2"});
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p2.iterations=2 frames=1 idle=1"}));
}

// Publishes app.max_fps twice and app.vsync before the first dispatch, app.max_fps again in update.
void requests_entry(PluginApi& api) {
  api.name = "renderer";
  api.init = [](PluginContext& c) {
    c.bus().publish("app.max_fps", std::vector<uint8_t>{30, 0, 0, 0});
    c.bus().publish("app.max_fps", std::vector<uint8_t>{45, 0, 0, 0});
    c.bus().publish("app.max_fps", std::vector<uint8_t>{99, 0});  // wrong size: skipped
    c.bus().publish("app.vsync", std::vector<uint8_t>{0, 0, 0, 0});
  };
  api.update = [](PluginContext& c, float) { c.bus().publish("app.max_fps", std::vector<uint8_t>{45, 0, 0, 0}); };
}

TEST(MainLoop, QueuedRequestsLastOneWinsAndOnlyChangesAreLogged) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake, per_frame({requests_entry}), {"-max-frames=3"});
  auto lines = host_lines(capture);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("frame rate cap set") != std::string::npos; }),
            1);
  EXPECT_TRUE(has_line(lines, "[host] frame rate cap set to 45 fps (0: none) by app.max_fps"));
  EXPECT_TRUE(has_line(lines, "[host] vsync off by app.vsync"));
}

TEST(MainLoop, QuitAndFrameLimitInOneIterationLogOnlyTheQuit) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake,
            per_frame({+[](PluginApi& api) {
              api.name = "renderer";
              api.update = [](PluginContext& c, float) { c.bus().publish("app.quit", std::string_view("")); };
            }}),
            {"-max-frames=2"});
  auto lines = host_lines(capture);
  EXPECT_TRUE(has_line(lines, "[host] quit requested, exiting"));
  EXPECT_FALSE(has_line(lines, "[host] frame limit reached (2), exiting"));
  EXPECT_EQ(lines.back(), "[host] clean exit");
}

// What the signal handlers do, from a plugin's second update: the iteration ends the run as a quit
// would, and the stop stays raised while the plugins unload, so an unloading that never returns is
// stopped too.
template <StopCause Cause>
void signalled_entry(PluginApi& api) {
  api.name = "renderer";
  api.update = [](PluginContext& c, float) {
    if (c.frame_requests()->frames_run == 2) raise_stop(Cause, kSignalStopGrace);
  };
  api.shutdown = [](PluginContext& c) {
    trace(c, fmt::format("frames={} raised={}", c.frame_requests()->frames_run, stop_raised() != StopCause::None));
  };
}

TEST(MainLoop, ASignalEndsTheRunInOrder) {
  const struct {
    const char* line;
    PluginEntryFn entry;
  } cases[] = {
      {"[host] SIGTERM received, exiting", signalled_entry<StopCause::Terminate>},
      {"[host] SIGINT received, exiting", signalled_entry<StopCause::Interrupt>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeRun fake;
    log::ScopedCapture capture;
    EXPECT_TRUE(run(fake, per_frame({c.entry}), {"-max-frames=10"}));
    clear_stop();  // the game's plugin would have; none is here
    EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.frames=2 raised=true"}));
    auto lines = host_lines(capture);
    EXPECT_TRUE(has_line(lines, c.line));
    EXPECT_EQ(lines.back(), "[host] clean exit");
  }
}

TEST(MainLoop, TimeLimitEndsTheRunAndEchoesTheLimit) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake, per_frame({counting_entry}), {"-max-seconds=0.05"});
  // Each headless frame sleeps 0.01 s; the sixth end check is the first at or past 0.05 s.
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p1.iterations=6 frames=6 idle=0"}));
  EXPECT_TRUE(has_line(host_lines(capture), "[host] time limit reached (0.05s), exiting"));
}

TEST(MainLoop, PlatformFailureLoadsNothingAndSkipsTheCleanExit) {
  // No -headless and no display: the windowed back end cannot start (or this build lacks it).
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  log::ScopedCapture capture;
  std::vector<std::string> args;
  AppDesc app = per_frame({traced_entry<1>, renderer_entry});
  HostEnv env;
  FakeClock clock;
  env.clock = &clock;
  EXPECT_FALSE(run_main_loop(app, args, env));
  auto lines = capture.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[host] platform init failed: ", 0), 0u);
  EXPECT_NE(lines[0].find("headless"), std::string::npos);  // the message says how to run without a window
}

TEST(MainLoop, StartupLinesInOrder) {
  FakeRun fake;
  AppDesc app = per_frame({renderer_entry, +[](PluginApi& api) { api.name = "audio"; }});
  app.version = "1.2";
  log::ScopedCapture capture;
  (void)run(fake, app, {"-headless", "-max-fps=50", "-max-frames=1"});
  auto lines = host_lines(capture);
  std::vector<std::string> want = {
      "[host] 'renderer' should be last in static_plugins (update order)",
      "[host] frame rate capped at 50 fps",
      "[host] audio muted for this run",
      "[quarlo] version 1.2",
      "[quarlo] booting (loader: static)",
      "[host] headless: no render surface, renderer idles",
      "[host] plugin 'renderer' booted (owner 1)",
      "[host] plugin 'audio' booted (owner 2)",
  };
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);
}

TEST(MainLoop, DamageDrivenAppPinnedByAPlugin) {
  FakeRun fake;
  log::ScopedCapture capture;
  (void)run(fake,
            damage_driven({+[](PluginApi& api) {
                             api.name = "assets";
                             api.update_policy = 1;
                           },
                           counting_entry}),
            {"-max-frames=2"});
  auto lines = host_lines(capture);
  auto pinned = std::find(lines.begin(), lines.end(), "[host] per_frame_pinned: false -> true");
  ASSERT_NE(pinned, lines.end());
  EXPECT_EQ(*(pinned + 1),
            "[host] app 'quarlo' is DamageDriven but a plugin declared PerFrame; loop will run continuously");
  EXPECT_EQ(traces(capture), (std::vector<std::string>{"p2.iterations=2 frames=2 idle=0"}));
}

TEST(MainLoop, WindowedPacingSleepsToTheCapWithoutVsync) {
  FakeRun fake;
  fake.with_surface = true;
  log::ScopedCapture capture;
  (void)run(fake, per_frame({renderer_entry}), {"-max-fps=30", "-max-frames=2"});
  EXPECT_EQ(fake.presents, (std::vector<bool>{false, false}));
  ASSERT_EQ(fake.clock.sleeps.size(), 2u);  // the cap's rest; no headless sleep with a window
  EXPECT_DOUBLE_EQ(fake.clock.sleeps[0], 1.0 / 30);
  EXPECT_FALSE(has_line(host_lines(capture), "[host] headless: no render surface, renderer idles"));
}

TEST(MainLoop, RefusedVsyncPacesToTheRefreshRateAndSaysSoOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> want_sleeps;
    bool logged;
  } cases[] = {
      {"vsync wanted", {"-max-frames=3"}, {1.0 / 60, 1.0 / 60, 1.0 / 60}, true},
      {"vsync off stays uncapped", {"-max-frames=3", "-no-vsync"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun fake;
    fake.with_surface = true;
    fake.vsync_refused = true;
    log::ScopedCapture capture;
    (void)run(fake, per_frame({renderer_entry}), c.args);
    EXPECT_EQ(fake.presents, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(fake.clock.sleeps, c.want_sleeps);
    auto lines = host_lines(capture);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[host] vsync unavailable; pacing to 60 Hz"), c.logged ? 1 : 0);
  }
}

TEST(MainLoop, MinimisedIterationsSleepAndSkipTheUpdates) {
  FakeRun fake;
  fake.on_pump = [](platform::Platform& p, Bus&) { p.minimized = true; };
  log::ScopedCapture capture;
  (void)run(fake, per_frame({traced_entry<1>}), {"-max-frames=2"});
  auto t = traces(capture);
  EXPECT_FALSE(has_line(t, "p1.update"));
  EXPECT_FALSE(has_line(t, "p1.pre_update"));
  EXPECT_EQ(fake.clock.sleeps, (std::vector<double>{0.05, 0.01, 0.05}));
}

}  // namespace
}  // namespace quarlo::host
