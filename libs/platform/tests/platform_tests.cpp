#include "quarlo/platform/platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "quarlo/core/app_desc.h"
#include "quarlo/core/byte_order.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/platform/platform_backend.h"
#include "quarlo/platform/wake_signal.h"
#include "quarlo/platform/window_input.h"
#include "quarlo/render/surface_slot.h"

namespace quarlo::platform {
namespace {

AppDesc app(uint32_t w = 640, uint32_t h = 360) {
  AppDesc d;
  d.window = {w, h, false};
  return d;
}

std::vector<uint8_t> switch_payload(bool on) { return {uint8_t(on ? 1 : 0), 0, 0, 0}; }

// Records what the shared logic hands the back end.
struct SpyBackend final : PlatformBackend {
  std::vector<bool>* grabs;
  std::vector<RumbleRequest>* rumbles;
  SpyBackend(std::vector<bool>* g, std::vector<RumbleRequest>* r) : grabs(g), rumbles(r) {}
  std::string_view name() const override { return "spy"; }
  void pump(Platform&, Bus&) override {}
  void wait(Platform&, int64_t) override {}
  Result<void, PlatformError> create_surface(Platform&, render::SurfaceSlot& slot) override {
    slot.width = 800;
    slot.height = 600;
    slot.backend = 3;
    return {};
  }
  void drop_surface() override {}
  std::optional<double> refresh_rate() const override { return 60.0; }
  void present(bool) override {}
  void apply_fullscreen(bool) override {}
  void set_cursor_grab(bool on) override { grabs->push_back(on); }
  void apply_ime(const TextInputRequest&, bool) override {}
  void rumble(const RumbleRequest& r) override { rumbles->push_back(r); }
};

TEST(HeadlessPlatform, RecordAndSurfaceRefusal) {
  log::ScopedCapture capture;
  Platform p = Platform::headless(app(640, 360));
  EXPECT_EQ(p.backend, Backend::None);
  EXPECT_TRUE(p.is_focused());
  EXPECT_FALSE(p.is_minimized());
  EXPECT_FALSE(p.quit_requested);
  EXPECT_EQ(p.window_width, 640u);
  EXPECT_EQ(p.logical_height, 360);
  EXPECT_EQ(p.scale, 1.0f);
  EXPECT_FALSE(p.refresh_rate());
  render::SurfaceSlot slot;
  auto made = p.create_surface(slot);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(),
            "render surface init failed: headless platform instance creates no render surface (build with "
            "`-DQUARLO_WINDOWED=ON` and use `Platform::init`)");
  EXPECT_FALSE(p.has_window());
  if (windowed_backend_built()) {
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"[platform] headless instance (Backend::None) in a windowed build"});
  } else {
    EXPECT_TRUE(capture.lines().empty());  // a build without the windowed back end says nothing
  }
}

TEST(HeadlessPlatform, WindowedInitWithoutAWayToOpenAWindow) {
  if (windowed_backend_built()) {
    // No display and no driver named: start-up fails instead of opening an invisible window.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    auto p = Platform::init(app());
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(),
              "platform init failed: SDL event loop: no display to open a window on (neither DISPLAY nor "
              "WAYLAND_DISPLAY is set); run with --headless");
    return;
  }
  auto p = Platform::init(app());
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().text().find("platform init failed: "), std::string::npos);
  EXPECT_NE(p.error().text().find("`-DQUARLO_WINDOWED=ON`"), std::string::npos);
}

TEST(WaitMilliseconds, TruncatesSaturatesAndZeroesNan) {
  struct Case {
    float seconds;
    int64_t ms;
  } cases[] = {
      {0.0005f, 0}, {0.0015f, 1}, {0.000999f + 0.5f, 500}, {1.000999f, 1000},
      {-0.25f, -250}, {std::nanf(""), 0}, {1e30f, std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(wait_milliseconds(c.seconds), c.ms) << c.seconds;
}

TEST(AppRequests, LastSwitchWinsAndWrongSizesAreDropped) {
  Bus bus;
  bus.publish("app.fullscreen", switch_payload(true));
  bus.publish("app.fullscreen", switch_payload(false));
  bus.publish("app.capture_mouse", std::vector<uint8_t>{1, 0, 0});  // 3 bytes: dropped
  bus.publish("ui.text_input_wanted", std::vector<uint8_t>{1});
  std::vector<uint8_t> rumble(12);
  le::store_u32(rumble.data(), 4);
  le::store_f32(rumble.data() + 4, 0.5f);
  le::store_f32(rumble.data() + 8, 0.25f);
  bus.publish("platform.gamepad_rumble", rumble);
  bus.publish("platform.gamepad_rumble", std::vector<uint8_t>(24));  // wrong size: dropped
  bus.publish("app.quit", std::span<const uint8_t>());
  AppRequests r = read_app_requests(bus);
  EXPECT_TRUE(r.quit);
  EXPECT_EQ(r.fullscreen, false);
  EXPECT_FALSE(r.capture_mouse);
  ASSERT_TRUE(r.text_input);
  EXPECT_TRUE(r.text_input->wanted);
  EXPECT_FALSE(r.text_input->has_area);
  ASSERT_EQ(r.rumbles.size(), 1u);
  EXPECT_EQ(r.rumbles[0].gamepad_id, 4u);
  EXPECT_EQ(r.rumbles[0].seconds, 0.25f);
}

TEST(AppRequests, TextInputRequestForms) {
  std::vector<uint8_t> full(24);
  full[0] = 1;
  le::store_i32(full.data() + 4, -3);
  le::store_i32(full.data() + 16, 40);
  auto t = decode_text_input_request(full);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->has_area);
  EXPECT_EQ(t->x, -3);
  EXPECT_EQ(t->height, 40);
  EXPECT_EQ(decode_text_input_request(std::vector<uint8_t>{0})->wanted, false);
  EXPECT_FALSE(decode_text_input_request(std::vector<uint8_t>(4)));
  EXPECT_FALSE(decode_text_input_request(std::vector<uint8_t>(25)));
}

TEST(HeadlessPlatform, HandleAppRequestsAppliesOnceAndLeavesTheQueue) {
  Platform p = Platform::headless(app());
  log::ScopedCapture capture;
  Bus bus;
  for (int i = 0; i < 3; ++i) bus.publish("app.quit", std::span<const uint8_t>());
  bus.publish("app.fullscreen", switch_payload(true));
  bus.publish("app.fullscreen", switch_payload(false));  // already windowed: nothing to say
  bus.publish("ui.text_input_wanted", std::vector<uint8_t>{1});
  p.frame(bus);
  EXPECT_TRUE(p.quit_requested);
  EXPECT_FALSE(p.fullscreen);
  EXPECT_TRUE(p.text_input);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"[platform] quit requested via app.quit",
                                                          "[platform] text input started"}));
  int delivered = 0;
  bus.subscribe(1, "app.quit", [](void* d, const BusEvent&) { ++*static_cast<int*>(d); }, &delivered);
  bus.dispatch();
  EXPECT_EQ(delivered, 3);
  bus.publish("ui.text_input_wanted", std::vector<uint8_t>{1});  // repeated: no second line
  p.frame(bus);
  EXPECT_EQ(capture.messages().size(), 2u);
}

TEST(Platform, CursorGrabFollowsCaptureAndFocusAndRumbleReachesTheBackend) {
  log::ScopedCapture capture;
  std::vector<bool> grabs;
  std::vector<RumbleRequest> rumbles;
  Platform p = Platform::with_backend(app(), std::make_unique<SpyBackend>(&grabs, &rumbles));
  p.focused = false;
  p.set_mouse_captured(true);
  p.set_mouse_captured(true);
  p.focused = true;
  p.update_cursor_grab();
  EXPECT_EQ(grabs, (std::vector<bool>{false, true}));
  EXPECT_TRUE(capture.contains("[platform] mouse captured"));
  Bus bus;
  std::vector<uint8_t> rumble(12);
  bus.publish("platform.gamepad_rumble", rumble);
  bus.publish("platform.gamepad_rumble", rumble);
  p.handle_app_requests(bus);
  EXPECT_EQ(rumbles.size(), 2u);
}

TEST(Platform, SurfaceSlotBookkeepingAndShutdown) {
  log::ScopedCapture capture;
  std::vector<bool> grabs;
  std::vector<RumbleRequest> rumbles;
  Platform p = Platform::with_backend(app(), std::make_unique<SpyBackend>(&grabs, &rumbles));
  render::SurfaceSlot slot;
  ASSERT_TRUE(p.create_surface(slot));
  p.reset_surface_viewport();
  EXPECT_EQ(slot.viewport, (std::array<int32_t, 4>{0, 0, 800, 600}));
  EXPECT_TRUE(p.has_window());
  p.shutdown();
  EXPECT_FALSE(p.has_window());
  EXPECT_FALSE(p.is_focused());
  EXPECT_EQ(slot.backend, 0);  // emptied before the surface went
  EXPECT_EQ(slot.width, 0u);
  EXPECT_TRUE(capture.contains("[platform] shut down"));
}

// A 400 x 300 window (800 x 600 pixels at display scale 2) grows to 1600 x 1000 (3200 x 2000): a pointer
// record after the resize, in the same pump or a later one, is in the new window's pixels.
TEST(Platform, APointerAfterAResizeIsInTheNewWindowsPixels) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    std::vector<bool> grabs;
    std::vector<RumbleRequest> rumbles;
    Platform p = Platform::with_backend(app(), std::make_unique<SpyBackend>(&grabs, &rumbles));
    p.scale = scale;
    p.apply_window_metrics(static_cast<uint32_t>(400 * scale), static_cast<uint32_t>(300 * scale), scale);
    Bus bus;
    std::vector<std::pair<float, float>> seen;
    bus.subscribe(1, "platform.pointer",
                  [](void* out, const BusEvent& e) {
                    auto r = decode_pointer_event(e.payload());
                    static_cast<std::vector<std::pair<float, float>>*>(out)->push_back({r->x, r->y});
                  },
                  &seen);
    p.on_window_event(bus, input::Resized{static_cast<uint32_t>(1600 * scale), static_cast<uint32_t>(1000 * scale)});
    p.on_window_event(bus, input::PointerMoved{false, 0, 500, 500, 0, 0});
    bus.dispatch();
    EXPECT_EQ(p.logical_width, 1600);
    EXPECT_EQ(p.logical_height, 1000);
    EXPECT_EQ(seen, (std::vector<std::pair<float, float>>{{500 * scale, 500 * scale}}));
  }
}

TEST(WakeSignal, WakeFromAnotherThreadEndsTheWaitAndClearsTheFlag) {
  WakeSignal signal;
  int callbacks = 0;
  signal.set_callback([&] { ++callbacks; });
  std::thread waker([&] { signal.wake(); });
  EXPECT_TRUE(signal.wait(60'000));  // returns on the wake, not the timeout
  waker.join();
  EXPECT_FALSE(signal.wait(0));  // the flag was cleared by the first wait
  EXPECT_EQ(callbacks, 1);
  signal.wake();
  signal.clear();
  EXPECT_FALSE(signal.wait(0));
}

}  // namespace
}  // namespace quarlo::platform
