// Windowed back end tests: each starts its own Xvfb, opens a real window through SDL, and drives it
// with XTest input through the real event pump. Every wait is bounded.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quarlo/core/app_desc.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/platform/platform.h"
#include "quarlo/platform/wake_signal.h"
#include "quarlo/render/surface_slot.h"
#include "quarlo/render/surface_state.h"
#include "xtest_input.h"
#include "xvfb_display.h"
#include "quarlo/gpu/device.h"

namespace quarlo::platform {
namespace {

// Clears the frame texture through the GPU layer.
void clear_frame(render::SurfaceState& state, const gpu::TextureView& view, gpu::Color color) {
  gpu::Device* device = state.device->device();
  gpu::CommandEncoder e = device->create_command_encoder("test.clear");
  gpu::RenderPassDesc pass;
  pass.color_attachments.push_back({view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, color});
  e.begin_render_pass(pass).end();
  device->submit({e.finish()});
}

// One texel of the acquired frame texture, copied out and mapped.
std::array<uint8_t, 4> read_texel(render::SurfaceState& state, uint32_t x, uint32_t y) {
  gpu::Device* device = state.device->device();
  gpu::BufferRef b = device->create_buffer({"test.texel", 256, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder e = device->create_command_encoder("test.read");
  e.copy_texture_to_buffer({state.frame_texture->texture, 0, x, y}, b, {0, 256, 1}, {1, 1});
  device->submit({e.finish()});
  device->map_read_async(b, 0, 4, nullptr);
  (void)device->poll(true);  // the map is checked through its bytes below
  std::array<uint8_t, 4> px{};
  if (b->mapped.size() == 4) std::copy(b->mapped.begin(), b->mapped.end(), px.begin());
  return px;
}

using testing::XTestInput;
using testing::XvfbDisplay;

AppDesc window_app(uint32_t w = 320, uint32_t h = 240) {
  AppDesc d;
  d.title = "quarlo windowed test";
  d.window = {w, h, true};
  return d;
}

// Every platform.* message, in delivery order.
struct Recorder {
  std::vector<BusEvent> got;
  explicit Recorder(Bus& bus) {
    for (const char* kind : {"platform.pointer", "platform.key", "platform.text", "platform.window",
                             "platform.mouse_motion"})
      bus.subscribe(1, kind, [](void* self, const BusEvent& e) { static_cast<Recorder*>(self)->got.push_back(e); },
                    this);
  }
  template <class Pred>
  bool any(std::string_view kind, Pred pred) const {
    for (const BusEvent& e : got)
      if (e.is(kind) && pred(e.payload())) return true;
    return false;
  }
};

// Runs platform frames and dispatches until `done` holds or 10 s have passed.
bool pump_until(Platform& p, Bus& bus, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    p.frame(bus);
    bus.dispatch();
    if (done()) return true;
    p.wait_events(0.02f);
  }
  return false;
}

std::string joined(const log::ScopedCapture& c) {
  std::string out;
  for (const std::string& l : c.lines()) out += l + "\n";
  return out;
}

std::vector<uint8_t> on(bool v) { return {uint8_t(v ? 1 : 0), 0, 0, 0}; }

TEST(WindowedPlatform, InputFullscreenCaptureAndAClearedFrame) {
  XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  // With no window manager the window takes focus again on every pointer move, and SDL drops a click
  // that comes within 10 ms of a focus change; let the test's clicks through.
  setenv("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1", 1);
  log::ScopedCapture capture;
  auto made = Platform::init(window_app());
  ASSERT_TRUE(made) << made.error().text();
  Platform p = std::move(*made);
  EXPECT_EQ(p.backend, Backend::Windowed);
  EXPECT_EQ(p.window_width, 320u);
  EXPECT_EQ(p.logical_width, 320);
  EXPECT_EQ(p.scale, 1.0f);
  EXPECT_TRUE(capture.contains("[platform] window created: \"quarlo windowed test\" 320x240 px, display scale 1 (SDL x11)"));

  render::SurfaceSlot slot;
  auto surface = p.create_surface(slot);
  ASSERT_TRUE(surface) << surface.error().text();
  p.reset_surface_viewport();
  EXPECT_TRUE(p.has_window());
  EXPECT_EQ(slot.backend, 3);
  EXPECT_EQ(slot.width, 320u);
  EXPECT_EQ(slot.non_bgra_format, 1);
  ASSERT_NE(slot.state, nullptr);
  ASSERT_TRUE(slot.state->adapter);
  EXPECT_FALSE(slot.state->adapter->name.empty());
  EXPECT_TRUE(capture.contains("[platform] OpenGL surface ready: 320x240 px, Rgba8Unorm via Gl ("));

  Bus bus;
  Recorder rec(bus);
  XTestInput input(x.display());
  ASSERT_TRUE(input.ok());
  // The window is centred on the 1024 x 768 screen: its middle is the screen's.
  input.move_to(512, 384);
  ASSERT_TRUE(pump_until(p, bus, [&] {
    return rec.any("platform.pointer", [](auto b) {
      auto e = decode_pointer_event(b);
      return e && e->phase == 1 && e->x == 160 && e->y == 120;
    });
  }));
  input.key("a", true);
  input.key("a", false);
  input.key("Return", true);
  ASSERT_TRUE(pump_until(p, bus, [&] {
    return rec.any("platform.key", [](auto b) { return decode_key_event(b)->key_code == 40; });
  }));
  input.button(1, true);
  input.button(1, false);
  input.wheel_up();
  ASSERT_TRUE(pump_until(p, bus, [&] {
    return rec.any("platform.pointer", [](auto b) { return decode_pointer_event(b)->phase == 4; });
  }));
  EXPECT_TRUE(rec.any("platform.key", [](auto b) {
    auto k = decode_key_event(b);
    return k->key_code == 4 && k->character == 'a' && k->pressed == 1;
  }));
  EXPECT_TRUE(rec.any("platform.key", [](auto b) {
    auto k = decode_key_event(b);
    return k->key_code == 4 && k->pressed == 0;
  }));
  EXPECT_TRUE(rec.any("platform.key", [](auto b) {
    auto k = decode_key_event(b);
    return k->key_code == 40 && k->character == 0;
  })) << [&] {
    std::string keys;
    for (const BusEvent& e : rec.got)
      if (auto k = decode_key_event(e.payload()); k && e.is("platform.key"))
        keys += std::to_string(k->key_code) + "/" + std::to_string(k->character) + " ";
    return keys;
  }();
  EXPECT_TRUE(rec.any("platform.pointer", [](auto b) {
    auto e = decode_pointer_event(b);
    return e->phase == 0 && e->button == 1 && e->x == 160 && e->pressure == 1.0f;
  })) << [&] {
    std::string out;
    for (const BusEvent& e : rec.got)
      if (auto k = decode_pointer_event(e.payload()); k && e.is("platform.pointer"))
        out += std::to_string(k->phase) + "/" + std::to_string(k->button) + "@" + std::to_string(k->x) + "," + std::to_string(k->y) + " ";
    return out;
  }();
  EXPECT_TRUE(rec.any("platform.pointer", [](auto b) {
    auto e = decode_pointer_event(b);
    return e->phase == 4 && e->dy == 1.0f && e->x == 160;
  }));
  EXPECT_FALSE(rec.any("platform.text", [](auto) { return true; }));  // text input is off

  // Text input on: typing gives text records too.
  bus.publish("ui.text_input_wanted", std::vector<uint8_t>{1});
  p.frame(bus);
  EXPECT_TRUE(p.text_input);
  input.key("b", true);
  input.key("b", false);
  ASSERT_TRUE(pump_until(p, bus, [&] {
    return rec.any("platform.text", [](auto b) { return decode_text_event(b)->text() == "b"; });
  }));

  // Fullscreen: the window takes the screen and says so.
  bus.publish("app.fullscreen", on(true));
  p.frame(bus);
  EXPECT_TRUE(p.fullscreen);
  EXPECT_TRUE(capture.contains("[platform] window fullscreen (borderless)"));
  ASSERT_TRUE(pump_until(p, bus, [&] { return p.window_width == 1024 && slot.width == 1024; }));
  EXPECT_TRUE(rec.any("platform.window", [](auto b) {
    auto w = decode_window_event(b);
    return w->change == WindowEvent::Resized && w->width == 1024 && w->height == 768;
  }));
  EXPECT_EQ(slot.viewport, (std::array<int32_t, 4>{0, 0, 1024, 768}));
  EXPECT_TRUE(capture.contains("[platform] surface resized to 1024x768 px"));
  bus.publish("app.fullscreen", on(false));
  p.frame(bus);
  EXPECT_TRUE(capture.contains("[platform] window windowed"));
  ASSERT_TRUE(pump_until(p, bus, [&] { return p.window_width == 320; })) << p.window_width << "\n" << joined(capture);

  // Mouse capture: raw motion arrives as mouse-motion records until the capture is released.
  bus.publish("app.capture_mouse", on(true));
  p.frame(bus);
  EXPECT_TRUE(p.mouse_captured);
  EXPECT_TRUE(capture.contains("[platform] mouse captured"));
  int step = 0;
  ASSERT_TRUE(pump_until(p, bus, [&] {
    input.move_to(500 + (++step % 2) * 20, 380);
    return rec.any("platform.mouse_motion", [](auto) { return true; });
  }));
  bus.publish("app.capture_mouse", on(false));
  p.frame(bus);
  EXPECT_FALSE(p.mouse_captured);
  EXPECT_TRUE(capture.contains("[platform] mouse released"));

  // A cleared frame: acquired, cleared, read back before the swap, presented.
  pump_until(p, bus, [&] { return true; });
  std::optional<gpu::TextureView> view = render::acquire_surface_frame(*slot.state);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->width, 320u);
  clear_frame(*slot.state, *view, {0.2, 0.4, 0.8, 1.0});
  std::array<uint8_t, 4> px = read_texel(*slot.state, 10, 10);
  EXPECT_EQ(px[0], 51);
  EXPECT_EQ(px[1], 102);
  EXPECT_EQ(px[2], 204);
  auto mode_lines = [&] {
    int n = 0;
    for (const std::string& m : capture.messages()) n += m.rfind("[platform] present mode -> ", 0) == 0;
    return n;
  };
  p.present(true);  // vsync unchanged: presented, nothing said
  EXPECT_FALSE(slot.state->frame_texture);
  EXPECT_EQ(mode_lines(), 0);
  p.present(false);  // a vsync change reconfigures and says so
  EXPECT_EQ(mode_lines(), 1);
  p.present(false);
  EXPECT_EQ(mode_lines(), 1);

  p.shutdown();
  EXPECT_FALSE(p.has_window());
  EXPECT_FALSE(p.is_focused());
  EXPECT_EQ(slot.backend, 0);
  EXPECT_EQ(slot.state, nullptr);
}

// Tight RGBA rows of a frame-sized texture, top row first, through the layer's copy.
std::vector<uint8_t> read_rows(gpu::Device& device, const gpu::TextureRef& t, uint32_t w, uint32_t h) {
  uint32_t pitch = (w * 4 + 255) / 256 * 256;
  gpu::BufferRef b = device.create_buffer({"test.rows", uint64_t{pitch} * h, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder e = device.create_command_encoder("test.read");
  e.copy_texture_to_buffer({t, 0, 0, 0}, b, {0, pitch, h}, {w, h});
  device.submit({e.finish()});
  device.map_read_async(b, 0, b->desc.size, nullptr);
  (void)device.poll(true);  // checked through the size below
  std::vector<uint8_t> rows;
  if (b->mapped.size() != uint64_t{pitch} * h) return rows;
  for (uint32_t y = 0; y < h; ++y) rows.insert(rows.end(), b->mapped.begin() + y * pitch, b->mapped.begin() + y * pitch + w * 4);
  return rows;
}

// Draws into `target`: cleared to blue, a quad over the top-left quarter coloured by gl_FragCoord, and
// a full-target triangle under a viewport of the bottom-right quarter cut by a scissor inside it.
void draw_orientation_scene(gpu::Device& device, const gpu::RenderPipelineRef& pipe, const gpu::BufferRef& quad,
                            const gpu::TextureView& target, uint32_t w, uint32_t h) {
  gpu::CommandEncoder e = device.create_command_encoder("test.scene");
  gpu::RenderPassDesc d;
  d.label = "test.scene.pass";
  d.color_attachments.push_back({target, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 1, 1}});
  gpu::RenderPassEncoder pass = e.begin_render_pass(d);
  pass.set_pipeline(pipe);
  pass.set_vertex_buffer(0, quad);
  pass.draw(6);
  pass.set_viewport(w / 2.0f, h / 2.0f, w / 2.0f, h / 2.0f, 0, 1);
  pass.set_scissor_rect(w / 2 + 3, h / 2 + 2, 5, 7);
  pass.draw(3, 1, 6);
  pass.end();
  device.submit({e.finish()});
}

// The window's frame texture is its back buffer: a pass drawn into it shows, row for row from the top,
// the picture the same pass draws into a texture (fragment positions, viewports and scissors alike),
// and is there before any present; the layer's copy reads it back the same way.
TEST(WindowedPlatform, AFrameDrawnIntoTheWindowIsThePictureATextureWouldHold) {
  XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  constexpr uint32_t w = 40, h = 24;
  auto made = Platform::init(window_app(w, h));
  ASSERT_TRUE(made) << made.error().text();
  Platform p = std::move(*made);
  render::SurfaceSlot slot;
  ASSERT_TRUE(p.create_surface(slot));
  p.reset_surface_viewport();
  ASSERT_NE(slot.state, nullptr);
  std::optional<gpu::TextureView> window = render::acquire_surface_frame(*slot.state);
  ASSERT_TRUE(window);
  ASSERT_EQ(window->width, w);
  ASSERT_EQ(window->height, h);
  gpu::Device& device = *slot.state->device->device();

  const char* glsl = R"(
#ifdef QUARLO_VERTEX
layout(location = 0) in vec2 position;
void vs() { gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef QUARLO_FRAGMENT
layout(location = 0) out vec4 color;
void fs() { color = vec4(gl_FragCoord.x / 64.0, gl_FragCoord.y / 32.0, 0.25, 1.0); }
#endif
)";
  gpu::RenderPipelineDesc pd;
  pd.label = "test.orientation.pipe";
  pd.layout = device.create_pipeline_layout({"test.pl", {}});
  gpu::ShaderModuleRef module = device.create_shader_module({"test.orientation", glsl});
  pd.vertex = {module, "vs", {{8, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x2, 0, 0}}}}};
  pd.fragment = gpu::FragmentState{module, "fs", {{gpu::TextureFormat::Rgba8Unorm, std::nullopt, 0xF}}};
  auto pipe = device.create_render_pipeline(pd);
  ASSERT_TRUE(pipe) << pipe.error();
  // Clip space has y up: the quad x -1..0, y 0..1 is the top-left quarter; then one big triangle.
  const float vertices[] = {-1, 0, 0, 0, 0, 1, -1, 0, 0, 1, -1, 1, -1, -1, 3, -1, -1, 3};
  gpu::BufferRef quad = device.create_buffer({"test.vb", sizeof vertices, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  device.write_buffer(*quad, 0, {reinterpret_cast<const uint8_t*>(vertices), sizeof vertices});

  gpu::TextureDesc td;
  td.label = "test.texture";
  td.width = w, td.height = h;
  td.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
  gpu::TextureRef texture = *device.create_texture(td);
  draw_orientation_scene(device, *pipe, quad, texture->create_view({}), w, h);
  std::vector<uint8_t> want = read_rows(device, texture, w, h);
  ASSERT_EQ(want.size(), w * h * 4);
  auto at = [&](const std::vector<uint8_t>& rows, uint32_t px, uint32_t py) {
    const uint8_t* q = rows.data() + (py * w + px) * 4;
    return std::array<uint8_t, 4>{q[0], q[1], q[2], q[3]};
  };
  // The texture's picture as the layer's conventions draw it: the quad's top-left pixel centre is
  // (0.5, 0.5), the blue clear elsewhere, the scissored strip at (23..27, 14..20).
  EXPECT_EQ(at(want, 0, 0), (std::array<uint8_t, 4>{2, 4, 64, 255}));
  EXPECT_EQ(at(want, w - 1, h - 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(want, 23, 14)[2], 64);
  EXPECT_EQ(at(want, 22, 14)[2], 255);
  EXPECT_EQ(at(want, 27, 20)[2], 64);
  EXPECT_EQ(at(want, 27, 21)[2], 255);

  draw_orientation_scene(device, *pipe, quad, *window, w, h);
  // Straight from the back buffer, before any present: GL's rows run from the bottom.
  std::vector<uint8_t> back(w * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  int wrong = 0;
  for (uint32_t py = 0; py < h; ++py)
    for (uint32_t px = 0; px < w; ++px) {
      std::array<uint8_t, 4> got = at(back, px, h - 1 - py);
      std::array<uint8_t, 4> expected = at(want, px, py);
      got[3] = expected[3] = 0;  // the window may keep no alpha
      if (got != expected && ++wrong <= 5) ADD_FAILURE() << "pixel " << px << "," << py << " differs";
    }
  EXPECT_EQ(wrong, 0);
  std::vector<uint8_t> copied = read_rows(device, slot.state->frame_texture->texture, w, h);
  ASSERT_EQ(copied.size(), want.size());
  for (uint32_t i = 0; i < copied.size(); i += 4) copied[i + 3] = want[i + 3];
  EXPECT_TRUE(copied == want) << "the copy of the window's frame texture is not the texture's picture";
  p.present(true);
  EXPECT_FALSE(slot.state->frame_texture);
  p.shutdown();
}

TEST(WindowedPlatform, AnotherThreadEndsTheIdleWait) {
  XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  auto made = Platform::init(window_app());
  ASSERT_TRUE(made) << made.error().text();
  Platform p = std::move(*made);
  Bus bus;
  p.frame(bus);
  std::shared_ptr<WakeSignal> wake = p.wake_handle();
  auto start = std::chrono::steady_clock::now();
  std::thread waker([wake] { wake->wake(); });
  p.wait_events(8.0f);  // returns on the wake (pushed before or during the wait), long before 8 s
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  p.shutdown();
}

// Clears the surface's frame, so the platform has one to present; false when there was none.
bool draw_cleared_frame(PluginContext& ctx) {
  render::SurfaceSlot* slot = ctx.surface_slot();
  if (!slot || !slot->state) return false;
  auto view = render::acquire_surface_frame(*slot->state);
  if (!view) return false;
  clear_frame(*slot->state, *view, {0, 0, 0, 1});
  return true;
}

// A plugin that draws a cleared frame every update and asks to quit on its third.
struct QuitterState {
  int frames = 0;
  bool drew = false;
};
void quitter_entry(PluginApi& api) {
  api.name = "quitter";
  api.new_state = [] { return PluginState::make<QuitterState>(); };
  api.update = [](PluginContext& ctx, float) {
    QuitterState& s = ctx.state<QuitterState>();
    if (draw_cleared_frame(ctx)) s.drew = true;
    if (++s.frames == 3) ctx.bus().publish("app.quit", std::span<const uint8_t>());
    if (s.frames > 100) ctx.bus().publish("app.quit", std::span<const uint8_t>());
  };
  api.shutdown = [](PluginContext& ctx) {
    QuitterState& s = ctx.state<QuitterState>();
    QLOG(Info, "test", "quitter frames={} drew={}", s.frames, s.drew);
  };
  api.update_policy = kUpdatePolicyPerFrame;
}

TEST(WindowedHost, RunsAWindowAndQuitsOnAppQuit) {
  XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  AppDesc app = window_app();
  app.static_plugins = {quitter_entry};
  std::vector<std::string> args = {"-max-seconds=20"};
  log::ScopedCapture capture;
  ASSERT_TRUE(host::run_main_loop(app, args));
  EXPECT_TRUE(capture.contains("[platform] quit requested via app.quit"));
  // app.quit published in the third update is obeyed at the start of the next loop iteration.
  EXPECT_TRUE(capture.contains("drew=true")) << joined(capture);
  EXPECT_TRUE(capture.contains("[platform] shut down"));
  EXPECT_TRUE(capture.contains("[host] clean exit"));
}

// When the counting plugin drew each frame (one run at a time); it ends the run after kPacedFrames.
constexpr size_t kPacedFrames = 72;
std::vector<std::chrono::steady_clock::time_point> drawn_at;
void counter_entry(PluginApi& api) {
  api.name = "counter";
  api.update = [](PluginContext& ctx, float) {
    if (draw_cleared_frame(ctx)) drawn_at.push_back(std::chrono::steady_clock::now());
    if (drawn_at.size() == kPacedFrames) ctx.bus().publish("app.quit", std::span<const uint8_t>());
  };
  api.update_policy = kUpdatePolicyPerFrame;
}

// Xvfb's GL refuses every swap interval: the host paces to the display's rate in place of vsync
// instead of presenting as fast as it can. Pacing keeps every frame at least 1/60 s long, so sixty
// frames take a second or more however loaded the machine is; a spinning loop presents them in a few
// milliseconds. The first frames are left out: their time to the draw (the first GL work) varies.
TEST(WindowedHost, RefusedVsyncIsPacedToTheDisplay) {
  XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  AppDesc app = window_app(64, 64);
  app.static_plugins = {counter_entry};
  std::vector<std::string> args = {"-max-seconds=300"};
  drawn_at.clear();
  log::ScopedCapture capture;
  ASSERT_TRUE(host::run_main_loop(app, args));
  ASSERT_GE(drawn_at.size(), kPacedFrames) << joined(capture);  // the quit is obeyed a frame later
  std::chrono::duration<double> sixty_frames = drawn_at[kPacedFrames - 1] - drawn_at[kPacedFrames - 61];
  // 60 intervals of 1/60 s, less what one frame's time to its draw may vary.
  EXPECT_GE(sixty_frames.count(), 0.75);
  EXPECT_TRUE(capture.contains("[host] vsync unavailable; pacing to 60 Hz")) << joined(capture);
}

}  // namespace
}  // namespace quarlo::platform
