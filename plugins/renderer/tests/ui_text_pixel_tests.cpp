// The script UI's text on real pixels: a label drawn from Game.ui through the toolkit is painted with
// the script's glyph atlas above the game's drawing, inside the box the toolkit measured for it.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "fonts/font_state.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "plugin_state.h"
#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kUiTextPixelSize = 64;
constexpr float kX = 8, kY = 20, kTextSize = 16;

// The game fills the window blue; Game.ui draws the label through the test's body.
const char* kUiTextPixelGame = R"(quarlo = require('quarlo')
Game = {}
function Game.draw()
  quarlo.draw.clear({r = 0, g = 0, b = 0})
  quarlo.draw.rect(0, 0, 64, 64, {r = 0, g = 0, b = 1})
end
function Game.ui() quarlo.ui.label() end
return Game
)";

script::ArgResult<int> label_body(const script::UiBodyData&, lua_State*, const script::UiHandles& h,
                                  const script::CallArgs&) {
  script::UiBorrow ui = script::borrow_ui_state(h.ui);
  ui->ui->draw_text({kX, kY}, "HH", 0xFFFFFFFFu, 0, kTextSize);
  return 0;
}
constexpr script::UiFunction kLabel{"label", "quarlo.ui.label", false, label_body, {}};

TEST(UiTextPixels, ALabelAppearsWhereTheToolkitLaidItOut) {
  ScriptRig s(kUiTextPixelGame, "quarlo_ui_text_px", kUiTextPixelSize);
  script::ScriptPlugin& plugin = s.ctx.state<script::ScriptPlugin>();
  ASSERT_TRUE(plugin.runtime) << "the game did not load";
  lua_State* L = plugin.runtime->lua();
  lua_getglobal(L, "quarlo");
  lua_getfield(L, -1, "ui");
  script::register_ui_function(L, -1, kLabel);
  lua_pop(L, 2);
  std::vector<uint8_t> px;
  for (int i = 0; i < 4; ++i) px = s.frame();  // the glyph atlas is answered by now
  float width = script::measure_text(*plugin.fonts, false, "HH", kTextSize, 1);
  ASSERT_GT(width, 10);
  uint32_t inside = 0, outside = 0;
  for (uint32_t y = 0; y < kUiTextPixelSize; ++y)
    for (uint32_t x = 0; x < kUiTextPixelSize; ++x) {
      Rgba8 c = s.at(px, x, y);
      ASSERT_EQ(c[2], 255) << "the game's blue stays under the text at " << x << ", " << y;
      if (c[0] < 40) continue;
      bool in = x >= kX && x < kX + width && y >= kY && y < kY + kTextSize;
      (in ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 20u);
  EXPECT_EQ(outside, 0u);
}

}  // namespace
}  // namespace quarlo::renderer::testing
