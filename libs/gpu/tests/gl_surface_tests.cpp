// The GL surface's own logic on a scripted window: no GL context is needed for configure, acquire and
// present.
#include <gtest/gtest.h>

#include <vector>

#include "quarlo/gpu/gl_backend.h"

namespace quarlo::gpu {
namespace {

struct ScriptedWindow final : GlWindow {
  std::pair<uint32_t, uint32_t> size{640, 360};
  bool refuse_adaptive = false;
  bool context_fails = false;
  int interval = 1;
  int swaps = 0;
  std::vector<int> asked;
  Result<void> create_context() override {
    if (context_fails) return err("no GLX visual");
    return {};
  }
  std::pair<uint32_t, uint32_t> drawable_size() const override { return size; }
  bool set_swap_interval(int i) override {
    asked.push_back(i);
    if (i == -1 && refuse_adaptive) return false;
    interval = i;
    return true;
  }
  int swap_interval() const override { return interval; }
  void swap() override { ++swaps; }
};

struct NoContext final : Context {
  AdapterInfo info;
  const AdapterInfo& adapter_info() const override { return info; }
  Features features() const override { return 0; }
  void wait_idle() override {}
};

SurfaceConfiguration config(PresentMode m, uint32_t w = 640, uint32_t h = 360) {
  SurfaceConfiguration c;
  c.present_mode = m;
  c.width = w;
  c.height = h;
  return c;
}

TEST(GlSurface, PresentModesBecomeSwapIntervals) {
  struct Case {
    const char* name;
    PresentMode mode;
    bool refuse_adaptive;
    int want;
  } cases[] = {
      {"fifo", PresentMode::Fifo, false, 1},
      {"relaxed", PresentMode::FifoRelaxed, false, -1},
      {"relaxed_refused", PresentMode::FifoRelaxed, true, 1},
      {"immediate", PresentMode::Immediate, false, 0},
      {"auto_no_vsync", PresentMode::AutoNoVsync, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_shared<ScriptedWindow>();
    window->interval = 7;
    window->refuse_adaptive = c.refuse_adaptive;
    auto surface = Instance().create_surface(window);
    ASSERT_TRUE(surface);
    NoContext ctx;
    (*surface)->configure(ctx, config(c.mode));
    EXPECT_EQ(window->interval, c.want);
  }
}

TEST(GlSurface, OutdatedOnceAfterTheWindowChangedSize) {
  auto window = std::make_shared<ScriptedWindow>();
  auto surface = Instance().create_surface(window);
  ASSERT_TRUE(surface);
  NoContext ctx;
  (*surface)->configure(ctx, config(PresentMode::Fifo));
  AcquiredFrame f = (*surface)->acquire();
  ASSERT_EQ(f.status, SurfaceStatus::Success);
  ASSERT_TRUE(f.texture);
  EXPECT_EQ(f.texture->width, 640u);
  (*surface)->present(*f.texture);
  EXPECT_EQ(window->swaps, 1);

  window->size = {800, 600};
  f = (*surface)->acquire();
  EXPECT_EQ(f.status, SurfaceStatus::Outdated);
  EXPECT_FALSE(f.texture);
  (*surface)->configure(ctx, config(PresentMode::Fifo, 800, 600));
  f = (*surface)->acquire();
  EXPECT_EQ(f.status, SurfaceStatus::Success);
  EXPECT_EQ(f.texture->height, 600u);
}

TEST(GlSurface, ContextFailureCarriesTheWindowLibrarysText) {
  auto window = std::make_shared<ScriptedWindow>();
  window->context_fails = true;
  auto surface = Instance().create_surface(window);
  ASSERT_FALSE(surface);
  EXPECT_EQ(surface.error(), "no GLX visual");
  EXPECT_FALSE(Instance().create_surface(nullptr));
}

}  // namespace
}  // namespace quarlo::gpu
