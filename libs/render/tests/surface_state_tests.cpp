#include "quarlo/render/surface_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "quarlo/log/log.h"

namespace quarlo::render {
namespace {

// A surface that answers acquisitions from a script and counts what it was asked.
struct ScriptedSurface final : gpu::Surface {
  std::deque<gpu::SurfaceStatus> script;  // empty: Success
  int configures = 0, acquires = 0, presents = 0;
  gpu::SurfaceCapabilities capabilities(gpu::Context&) override { return {}; }
  void configure(gpu::Context&, const gpu::SurfaceConfiguration&) override { ++configures; }
  gpu::AcquiredFrame acquire() override {
    ++acquires;
    gpu::SurfaceStatus s = gpu::SurfaceStatus::Success;
    if (!script.empty()) s = script.front(), script.pop_front();
    if (s == gpu::SurfaceStatus::Success || s == gpu::SurfaceStatus::Suboptimal)
      return {s, gpu::SurfaceTexture{nullptr, 64, 32, gpu::TextureFormat::Rgba8Unorm}};
    return {s, std::nullopt};
  }
  void present(const gpu::SurfaceTexture&) override { ++presents; }
};

struct NullContext final : gpu::Context {
  gpu::AdapterInfo info;
  const gpu::AdapterInfo& adapter_info() const override { return info; }
  gpu::Features features() const override { return 0; }
  void wait_idle() override {}
};

struct Fixture {
  ScriptedSurface* surface;
  SurfaceState state;
  explicit Fixture(std::deque<gpu::SurfaceStatus> script = {})
      : surface(new ScriptedSurface{}), state(std::unique_ptr<gpu::Surface>(surface), std::make_shared<NullContext>(),
                                              gpu::SurfaceConfiguration{}) {
    surface->script = std::move(script);
  }
};

size_t warnings(const log::ScopedCapture& c) {
  size_t n = 0;
  for (const std::string& m : c.messages()) n += m.find("[platform] surface acquire failed: ") == 0;
  return n;
}

TEST(SurfaceState, AcquireOncePerFrameThenPresent) {
  Fixture f;
  EXPECT_EQ(f.surface->configures, 1);  // construction configures
  EXPECT_FALSE(f.state.present());     // nothing acquired: nothing presented
  EXPECT_EQ(f.surface->presents, 0);
  auto a = acquire_surface_frame(f.state);
  auto b = acquire_surface_frame(f.state);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width, 64u);
  EXPECT_EQ(f.surface->acquires, 1);
  EXPECT_TRUE(f.state.present());
  EXPECT_EQ(f.surface->presents, 1);
  EXPECT_FALSE(f.state.frame_texture || f.state.frame_view);
  acquire_surface_frame(f.state);
  f.state.reconfigure();  // drops the frame unpresented
  EXPECT_FALSE(f.state.frame_texture || f.state.frame_view);
  EXPECT_FALSE(f.state.present());
  EXPECT_EQ(f.surface->configures, 2);
}

TEST(SurfaceState, FailuresAreRetriedOnceAndReportedOnce) {
  using S = gpu::SurfaceStatus;
  struct Case {
    const char* name;
    std::deque<S> script;
    int frames;
    int views, warnings;
    const char* text;
  } cases[] = {
      {"outdated_then_success", {S::Outdated, S::Success}, 1, 1, 0, nullptr},
      {"outdated_twice", {S::Outdated, S::Outdated}, 1, 0, 1, "Outdated"},
      {"lost_then_suboptimal", {S::Lost, S::Suboptimal}, 1, 1, 0, nullptr},
      {"timeout_then_good_then_occluded", {S::Timeout, S::Success, S::Success, S::Occluded}, 4, 2, 1, "Timeout"},
      {"validation", {S::Validation}, 1, 0, 1, "Validation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture capture;
    Fixture f(c.script);
    int views = 0;
    for (int i = 0; i < c.frames; ++i) {
      if (acquire_surface_frame(f.state)) ++views;
      (void)f.state.present();
    }
    EXPECT_EQ(views, c.views);
    EXPECT_EQ(warnings(capture), static_cast<size_t>(c.warnings));
    if (c.text) {
      EXPECT_TRUE(capture.contains(std::string("[platform] surface acquire failed: ") + c.text +
                                   "; skipping frames until it recovers"));
    }
  }
}

TEST(SurfaceFormats, ChoiceBgraAndBackendCodes) {
  using F = gpu::TextureFormat;
  std::vector<F> srgb_first{F::Bgra8UnormSrgb, F::Bgra8Unorm};
  std::vector<F> no_plain{F::Rgba16Float, F::Bgra8UnormSrgb};
  std::vector<F> only_srgb{F::Rgba8UnormSrgb, F::Bgra8UnormSrgb};
  EXPECT_EQ(choose_surface_format(srgb_first), F::Bgra8Unorm);
  EXPECT_EQ(choose_surface_format(no_plain), F::Rgba16Float);
  EXPECT_EQ(choose_surface_format(only_srgb), F::Rgba8UnormSrgb);
  EXPECT_EQ(choose_surface_format({}), std::nullopt);
  EXPECT_TRUE(format_is_not_bgra(F::Rgba8Unorm));
  EXPECT_FALSE(format_is_not_bgra(F::Bgra8UnormSrgb));
  EXPECT_EQ(backend_code(gpu::Backend::Vulkan), 3);
  EXPECT_EQ(backend_code(gpu::Backend::Gl), 3);
  EXPECT_EQ(backend_code(gpu::Backend::Noop), 3);
  EXPECT_EQ(backend_code(gpu::Backend::Metal), 4);
  EXPECT_EQ(backend_code(gpu::Backend::Dx12), 1);
}

}  // namespace
}  // namespace quarlo::render
