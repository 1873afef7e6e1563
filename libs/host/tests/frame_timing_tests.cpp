#include "quarlo/host/frame_timing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarlo::host {
namespace {

const double kNan = std::nan("");

TEST(FrameTiming, DeadlineDueWithinTolerance) {
  Instant now{1'000'000'000};
  struct Case {
    const char* name;
    std::optional<double> ahead;  // seconds from now; none: no deadline
    bool due;
  } cases[] = {
      {"none", std::nullopt, false},
      {"1.5 ms ahead", 0.0015, true},
      {"exactly 2 ms ahead", 0.002, true},
      {"3 ms ahead", 0.003, false},
      {"passed", -0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Instant> d;
    if (c.ahead) d = after_seconds(now, *c.ahead);
    EXPECT_EQ(deadline_due(d, now), c.due);
  }
}

TEST(FrameTiming, FrameDtTable) {
  struct Case {
    const char* name;
    WakeReason reason;
    double gap, elapsed, since_last;
    float want;
  } cases[] = {
      {"no wait: a 0.3 s hitch is capped", WakeReason::NoIdleWait, 0, 0.3, 0.3, 0.1f},
      {"no wait: a short frame", WakeReason::NoIdleWait, 0, 0.016, 0.016, 0.016f},
      {"no wait: nan elapsed takes the cap", WakeReason::NoIdleWait, 0, kNan, 0, 0.1f},
      {"deadline 0.2 after the last frame", WakeReason::Deadline, 0.2, 0.2, 0.5, 0.3f},
      {"deadline: short since the last frame", WakeReason::Deadline, 0.2, 0.1, 0.25, 0.25f},
      {"deadline: nan since last takes gap + cap", WakeReason::Deadline, 0.2, 0, kNan, 0.3f},
      {"other wake after 0.5 s", WakeReason::Other, 0, 0.5, 0.5, 1.0f / 60.0f},
      {"other wake, short", WakeReason::Other, 0, 0.004, 0.5, 0.004f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(frame_dt(c.reason, c.gap, c.elapsed, c.since_last, kMaxFrameDt), c.want);
  }
}

TEST(FrameTiming, CapAndPacingTable) {
  struct Case {
    const char* name;
    bool recording;
    uint32_t max_fps;
    bool vsync;
    uint8_t pacing;
    std::optional<double> refresh;
    bool want_vsync;
    double want_interval;
    bool refused = false;     // the window system refused the vsync swap interval
    double want_stand_in = 0;  // Hz slept to in place of vsync
  } cases[] = {
      {"cap 30 on 60 Hz with vsync: sleep to 1/30", false, 30, true, 0, 60.0, false, 1.0 / 30},
      {"cap 60 on 60 Hz: vsync paces", false, 60, true, 0, 60.0, true, 0},
      {"cap 61 on 60 Hz: vsync paces", false, 61, true, 0, 60.0, true, 0},
      {"cap 59 on 60 Hz: sleep to 1/59", false, 59, true, 0, 60.0, false, 1.0 / 59},
      {"cap without a known rate", false, 60, true, 0, std::nullopt, false, 1.0 / 60},
      {"cap with vsync off", false, 60, false, 0, 60.0, false, 1.0 / 60},
      {"no cap, no pacing: vsync as set", false, 0, true, 0, std::nullopt, true, 0},
      {"pacing 2 with vsync: off, 1/120", false, 0, true, 2, 60.0, false, 1.0 / 120},
      {"pacing 1 with vsync: on", false, 0, true, 1, 60.0, true, 1.0 / 60},
      {"unknown pacing mode 9", false, 0, true, 9, 60.0, false, 0},
      {"recording: no vsync, no interval", true, 30, true, 1, 60.0, false, 0},
      // A refused vsync: what vsync would have paced is slept to the display's rate.
      {"refused, no cap: the display's 60 Hz", false, 0, true, 0, 60.0, false, 1.0 / 60, true, 60},
      {"refused, no rate known: 60 Hz", false, 0, true, 0, std::nullopt, false, 1.0 / 60, true, 60},
      {"refused on a 144 Hz display", false, 0, true, 0, 144.0, false, 1.0 / 144, true, 144},
      {"refused, a nonsense rate: 60 Hz", false, 0, true, 0, kNan, false, 1.0 / 60, true, 60},
      {"refused, cap 61 on 60 Hz: the display's rate", false, 61, true, 0, 60.0, false, 1.0 / 60, true, 60},
      {"refused, cap 30: the cap as before", false, 30, true, 0, 60.0, false, 1.0 / 30, true, 0},
      {"refused, pacing 1: the display's rate", false, 0, true, 1, 144.0, false, 1.0 / 144, true, 144},
      {"refused, pacing 2: 1/120 as before", false, 0, true, 2, 60.0, false, 1.0 / 120, true, 0},
      {"refused with vsync off: uncapped", false, 0, false, 0, 60.0, false, 0, true, 0},
      {"refused while recording: unpaced", true, 30, true, 1, 60.0, false, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacing p = frame_pacing(c.recording, c.max_fps, c.vsync, c.pacing, c.refresh, c.refused);
    EXPECT_EQ(p.vsync, c.want_vsync);
    EXPECT_DOUBLE_EQ(p.interval, c.want_interval);
    EXPECT_DOUBLE_EQ(p.vsync_stand_in_hz, c.want_stand_in);
  }
  EXPECT_EQ(frame_wait_for_cap(0, false, 60.0).vsync_paces, false);
}

TEST(FrameTiming, PacingSleepTable) {
  struct Case {
    const char* name;
    FramePacing pacing;
    bool window;
    double since_begin;
    double want;
  } cases[] = {
      {"rest of the interval", {false, 1.0 / 30}, true, 0.01, 1.0 / 30 - 0.01},
      {"frame longer than the interval", {false, 1.0 / 30}, true, 0.05, 0},
      {"vsync paces instead", {true, 1.0 / 60}, true, 0.0, 0},
      {"headless: never", {false, 1.0 / 30}, false, 0.0, 0},
      {"no interval", {false, 0}, true, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(pacing_sleep(c.pacing, c.window, c.since_begin), c.want);
  }
}

TEST(FrameTiming, IdleWaitTimeoutTable) {
  struct Case {
    const char* name;
    std::optional<double> until_deadline, time_left;
    double want;
  } cases[] = {
      {"nothing: one second", std::nullopt, std::nullopt, 1.000999},
      {"deadline in 3 ms", 0.003, std::nullopt, 0.003999},
      {"deadline far away", 5.0, std::nullopt, 1.000999},
      {"deadline passed", 0.0, std::nullopt, 0.000999},
      {"time limit sooner", 0.8, 0.25, 0.250999},
      {"time limit overrun", std::nullopt, -2.0, 0.000999},
      {"nan time left is ignored", 0.5, kNan, 0.500999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(idle_wait_timeout(c.until_deadline, c.time_left), c.want, 1e-12);
  }
}

}  // namespace
}  // namespace quarlo::host
