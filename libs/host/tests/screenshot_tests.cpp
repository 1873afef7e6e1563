// The screenshot driver: its arguments, the session's request and answers frame by frame, and the
// main loop around it with a renderer that answers, one that never does, and no window at all.
#include "quarlo/host/screenshot.h"

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "quarlo/payloads/renderer_messages.h"

namespace quarlo::host {
namespace {

using namespace testing;

TEST(ScreenshotArgs, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::pair<std::string, uint64_t>> want;  // path, frame
  } cases[] = {
      {"no path, no session", {"-max-frames=5"}, std::nullopt},
      {"an empty path, no session", {"-screenshot="}, std::nullopt},
      {"default frame 60", {"-screenshot=a.png"}, std::pair<std::string, uint64_t>{"a.png", 60}},
      {"frame 0", {"-screenshot-frame=0", "-screenshot=a.png"}, std::pair<std::string, uint64_t>{"a.png", 0}},
      {"unparsable frame gives 60", {"-screenshot=a.png", "-screenshot-frame=5x"},
       std::pair<std::string, uint64_t>{"a.png", 60}},
      {"a later argument replaces an earlier one", {"-screenshot=a.png", "-screenshot-frame=3", "-screenshot=b.png"},
       std::pair<std::string, uint64_t>{"b.png", 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScreenshotSession> s = parse_screenshot_args(c.args);
    ASSERT_EQ(s.has_value(), c.want.has_value());
    if (!s) continue;
    EXPECT_EQ(s->path, c.want->first);
    EXPECT_EQ(s->frame, c.want->second);
    EXPECT_TRUE(s->is_pending());
    EXPECT_FALSE(s->requested);
  }
}

// The frames after which the request went out, and the state after `frames` frames of a renderer
// that answers `answer` (none: never) the frame after it was asked.
struct Drive {
  std::vector<uint64_t> requests;
  uint8_t state = 2;
};
Drive drive(uint64_t chosen, uint64_t frames, std::optional<std::vector<uint8_t>> answer) {
  ScreenshotSession s;
  s.path = "x.png";
  s.frame = chosen;
  Bus bus;
  Drive d;
  for (uint64_t f = 1; f <= frames && s.is_pending(); ++f) {
    s.poll(bus);
    bus.dispatch();
    bool had = s.requested;
    s.on_frame(f, bus);
    if (!had && s.requested) d.requests.push_back(f);
    if (had && answer) bus.publish(ScreenshotDone::kKind, *answer);
  }
  d.state = s.state;
  return d;
}

TEST(ScreenshotSession, RequestAndAnswers) {
  std::vector<uint8_t> ok{1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}, failed(12, 0), short_answer{1, 0, 0};
  struct Case {
    const char* name;
    uint64_t chosen, frames;
    std::optional<std::vector<uint8_t>> answer;
    std::vector<uint64_t> requests;
    uint8_t state;
  } cases[] = {
      {"after frame 60 by default", 60, 100, ok, {60}, ScreenshotSession::Written},
      {"frame 0 asks after the first frame", 0, 5, ok, {1}, ScreenshotSession::Written},
      {"frame 1 too", 1, 5, ok, {1}, ScreenshotSession::Written},
      {"a failed capture", 2, 10, failed, {2}, ScreenshotSession::Failed},
      {"a short answer is no answer", 2, 40, short_answer, {2}, ScreenshotSession::Failed},
      {"no answer within 30 frames", 2, 40, std::nullopt, {2}, ScreenshotSession::Failed},
      {"still waiting at frame 32", 2, 32, std::nullopt, {2}, ScreenshotSession::Pending},
      {"the run ends before the frame", 10, 5, ok, {}, ScreenshotSession::Pending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d = drive(c.chosen, c.frames, c.answer);
    EXPECT_EQ(d.requests, c.requests);
    EXPECT_EQ(d.state, c.state);
  }
}

TEST(ScreenshotSession, OnlyTheFirstTwelveByteAnswerCounts) {
  ScreenshotSession s;
  s.path = "x.png";
  s.requested = true;
  Bus bus;
  bus.publish(ScreenshotDone::kKind, std::vector<uint8_t>{1, 2, 3});
  bus.publish(ScreenshotDone::kKind, std::vector<uint8_t>(12, 0));
  bus.publish(ScreenshotDone::kKind, std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  log::ScopedCapture capture;
  s.poll(bus);
  EXPECT_EQ(s.state, ScreenshotSession::Failed);
  EXPECT_TRUE(capture.contains("[host] screenshot: the renderer could not capture the frame"));
}

// A renderer that answers a renderer.screenshot in its next update hook, as the real one does after
// drawing, with a written 4 x 3 file.
void answering_renderer(PluginApi& api) {
  static bool asked = false;
  asked = false;
  api.name = "renderer";
  api.on_load = [](PluginContext& c) {
    c.subscribe(kRendererScreenshot, [](void*, const BusEvent&) { asked = true; });
  };
  api.update = [](PluginContext& c, float) {
    if (std::exchange(asked, false)) c.bus().publish(ScreenshotDone::kKind, encode_screenshot_done({true, 4, 3}));
  };
}

TEST(ScreenshotRun, TheLoopEndsOnTheAnswerWithItsOutcome) {
  struct Case {
    const char* name;
    PluginEntryFn renderer;
    std::vector<std::string> args;
    bool with_surface;
    bool result;
    std::vector<std::string> lines;  // in order among the host's lines
  } cases[] = {
      {"written", answering_renderer, {"-screenshot=out/a.png", "-screenshot-frame=2"}, true, true,
       {"[host] screenshot: frame 2 ran, capturing the next", "[host] screenshot: 4x3 written to out/a.png",
        "[host] screenshot done, exiting", "[host] clean exit"}},
      {"never answered", renderer_entry, {"-screenshot=a.png", "-screenshot-frame=1"}, true, false,
       {"[host] screenshot: frame 1 ran, capturing the next",
        "[host] screenshot: the renderer did not answer in 30 frames (is it built with -DQUARLO_WINDOWED=ON?)",
        "[host] screenshot done, exiting", "[host] clean exit"}},
      {"the run ended in the frame that was captured", answering_renderer,
       {"-screenshot=a.png", "-screenshot-frame=2", "-max-frames=3"}, true, true,
       {"[host] screenshot: frame 2 ran, capturing the next", "[host] frame limit reached (3), exiting",
        "[host] screenshot: 4x3 written to a.png", "[host] clean exit"}},
      {"the run ended first", answering_renderer, {"-screenshot=a.png", "-max-frames=3"}, true, false,
       {"[host] frame limit reached (3), exiting",
        "[host] screenshot: the run ended before frame 61 (raise -max-frames / -max-seconds)", "[host] clean exit"}},
      {"no window", answering_renderer, {"-screenshot=a.png"}, false, false,
       {"[host] screenshot: there is no window to capture (a -headless run, a build without -DQUARLO_WINDOWED=ON, or no "
        "GPU surface); run a windowed build without -headless"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun fake;
    fake.with_surface = c.with_surface;
    AppDesc app;
    app.static_plugins = {c.renderer};
    log::ScopedCapture capture;
    EXPECT_EQ(run_main_loop(app, c.args, fake.env()), c.result);
    std::vector<std::string> lines = messages_of(capture, false);
    auto at = lines.begin();
    for (const std::string& want : c.lines) {
      at = std::find(at, lines.end(), want);
      EXPECT_NE(at, lines.end()) << "missing or out of order: " << want;
    }
    if (!c.with_surface)
      EXPECT_EQ(std::find(lines.begin(), lines.end(), "[host] clean exit"), lines.end()) << "no plugin was loaded";
  }
}

TEST(ScreenshotRun, NoAnswerEndsTheLoopThirtyOneFramesAfterTheRequest) {
  FakeRun fake;
  fake.with_surface = true;
  AppDesc app;
  app.static_plugins = {renderer_entry};
  EXPECT_FALSE(run_main_loop(app, std::vector<std::string>{"-screenshot=a.png", "-screenshot-frame=1"}, fake.env()));
  EXPECT_EQ(fake.presents.size(), 32u) << "frame 1 asks; frame 32 is the first beyond 1 + 30";
}

}  // namespace
}  // namespace quarlo::host
