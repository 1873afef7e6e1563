// The script UI's boxes on real pixels: a panel's surface where its box was laid out, and a scroll's
// clip cutting off the content below its viewport, painted by the renderer on the offscreen GPU.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "frame_rig.h"
#include "quarlo/log/log.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kSize = 64;

// A 32 px panel 8 px in from the top-left; beside it a scroll 16 px tall over a 48 px panel.
const char* kGame = R"(quarlo = require('quarlo')
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.row({inset = 1, gap = 1, align = 'start'}, function()
      quarlo.ui.panel({width = 4, height = 4})
      quarlo.ui.scroll({width = 2, height = 2}, function() quarlo.ui.panel({height = 6}) end)
    end)
  end,
}
)";

struct UiRig {
  log::ScopedCapture log;
  FrameRig rig{kSize, kSize};
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quarlo_ui_px_" + std::to_string(::getpid()));
  PluginContext ctx{2, rig.bus};
  PluginApi api;

  UiRig() {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "main.lua") << kGame;
    script::ScriptConfig config(dir);
    config.entry = "main.lua";
    config.window.width = kSize;
    config.window.height = kSize;
    script::configure(config);
    script::script_plugin_desc(api);
    ctx.set_state(api.new_state());
    ctx.set_surface_slot(&rig.offscreen->slot);
    ctx.set_frame(&rig.frame);
    api.init(ctx);
    api.on_load(ctx);
  }
  ~UiRig() {
    api.shutdown(ctx);
    std::filesystem::remove_all(dir);
  }
  std::vector<uint8_t> frame() {
    rig.frame.reset();
    rig.bus->dispatch();
    api.pre_update(ctx, 1.0f / 60);
    api.update(ctx, 1.0f / 60);
    rig.draw();
    return rig.pixels();
  }
};

bool lit(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) {
  const uint8_t* p = &px[(y * kSize + x) * 4];
  return p[0] + p[1] + p[2] > 12;
}

TEST(ScriptUiPixels, APanelFillsItsBoxAndAScrollClipsItsContent) {
  UiRig s;
  std::vector<uint8_t> px;
  for (int i = 0; i < 4; ++i) px = s.frame();  // the flex layout has settled
  EXPECT_TRUE(lit(px, 24, 24)) << "inside the panel";
  EXPECT_TRUE(lit(px, 24, 37));
  EXPECT_FALSE(lit(px, 4, 24)) << "left of the inset";
  EXPECT_FALSE(lit(px, 24, 44)) << "below the panel";
  EXPECT_FALSE(lit(px, 44, 24)) << "between the boxes";
  EXPECT_TRUE(lit(px, 56, 16)) << "the scrolled panel inside its viewport";
  EXPECT_TRUE(lit(px, 56, 23));
  EXPECT_FALSE(lit(px, 56, 25)) << "the scrolled panel below the viewport is clipped";
  EXPECT_FALSE(lit(px, 56, 36));
}

}  // namespace
}  // namespace quarlo::renderer::testing
