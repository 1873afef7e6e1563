// Icon drawing: bindings, cell choice, snapping to device pixels, texture cells and the icon element.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarlo/ui_components/icons/atlas.h"
#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_style/style_ctx.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

constexpr uint64_t kAtlas = 0x0000000700000002ull;

// The commands one draw call appends, on a fresh frame.
std::vector<DrawCmd> drawn(const IconSpec& spec, float cx, float cy, float size, float rotation = 0) {
  UiContext ui;
  ui.begin_frame(test::kDt, test::kScreen);
  draw_icon_rotated(ui, spec, 0xFF00FF00, cx, cy, size, rotation);
  return ui.end_frame().commands;
}

IconSpec texture_cell() {
  IconSpec s;
  s.kind = IconKind::Texture;
  s.texture = 99;
  s.uv_min = {0.25f, 0.5f};
  s.uv_max = {0.5f, 0.75f};
  return s;
}

TEST(IconDraw, WithoutTheAtlasBindingOnlyTextureCellsDraw) {
  set_icon_bindings(false, kAtlas, 1);
  IconSpec registry;
  registry.kind = IconKind::Registry;
  registry.id = 1;
  EXPECT_TRUE(drawn(script_icon(ScriptIcon::Check), 10, 10, 16).empty());
  EXPECT_TRUE(drawn(registry, 10, 10, 16).empty());
  const auto cmds = drawn(texture_cell(), 10.3f, 10.3f, 14, 0.5f);
  ASSERT_EQ(cmds.size(), 1u);
  const ImageCmd& img = cmds[0].image;
  EXPECT_EQ(cmds[0].tag, DrawTag::Image);
  EXPECT_NEAR(img.rect.min.x, 3.3f, 1e-5f);  // not snapped
  EXPECT_NEAR(img.rect.max.y, 17.3f, 1e-5f);
  EXPECT_EQ(img.texture, 99u);
  EXPECT_EQ(img.uv_min, (Vec2{0.25f, 0.5f}));
  EXPECT_EQ(img.tint, 0xFF00FF00u);
  EXPECT_EQ(img.rotation, 0.5f);
}

TEST(IconDraw, AtlasIconsTakeTheNearestCellAndSnapToDevicePixels) {
  struct Case {
    const char* name;
    float scale, size, cx, cy;
    uint32_t cell;
    Rect rect;
  };
  const Case cases[] = {
      {"14 at scale 1 uses 12", 1, 14, 10.3f, 10.3f, 12, {{4, 4}, {16, 16}}},
      {"20 at scale 2 uses 48 drawn at 40", 2, 20, 50, 50, 48, {{40, 40}, {60, 60}}},
      {"16 at scale 1.5 uses 24", 1.5f, 16, 10.1f, 10.1f, 24, {{2.0f, 2.0f}, {18.0f, 18.0f}}},
      {"16 at scale 1.5 off-centre", 1.5f, 16, 10.5f, 10.2f, 24, {{8.0f / 3, 2.0f}, {8.0f / 3 + 16, 18.0f}}},
      {"halves round away from zero", 2, 12, 10.25f, 10.25f, 24, {{4.5f, 4.5f}, {16.5f, 16.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_icon_bindings(true, kAtlas, c.scale);
    const auto cmds = drawn(script_icon(ScriptIcon::Star), c.cx, c.cy, c.size);
    ASSERT_EQ(cmds.size(), 1u);
    const ImageCmd& img = cmds[0].image;
    const IconCell cell = *script_icon_cell(ScriptIcon::Star, c.cell);
    EXPECT_EQ(img.texture, kAtlas);
    EXPECT_EQ(img.uv_min, cell.uv_min);
    EXPECT_EQ(img.uv_max, cell.uv_max);
    EXPECT_NEAR(img.rect.min.x, c.rect.min.x, 1e-5f);
    EXPECT_NEAR(img.rect.min.y, c.rect.min.y, 1e-5f);
    EXPECT_NEAR(img.rect.max.x, c.rect.max.x, 1e-5f);
    EXPECT_NEAR(img.rect.max.y, c.rect.max.y, 1e-5f);
    const float dx = img.rect.min.x * c.scale;
    EXPECT_NEAR(dx, std::round(dx), 1e-4f);  // a whole device pixel
  }
  set_icon_bindings(false, 0, 1);
}

TEST(IconDraw, NoIconAndRegistryIconsWithoutAPathAtlasDrawNothing) {
  set_icon_bindings(true, kAtlas, 1);
  EXPECT_TRUE(drawn(IconSpec{}, 10, 10, 16).empty());
  IconSpec registry;
  registry.kind = IconKind::Registry;
  registry.id = 1;
  EXPECT_TRUE(drawn(registry, 10, 10, 16).empty());
  EXPECT_FALSE(path_atlas_binding());
  set_icon_bindings(false, 0, 1);
}

TEST(IconDraw, BindingsReplaceAScaleThatIsNotPositiveAndEmptyWhenAbsent) {
  for (float scale : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    set_icon_bindings(true, kAtlas, scale);
    ASSERT_TRUE(icon_atlas_binding());
    EXPECT_EQ(icon_atlas_binding()->scale, 1.0f);
  }
  set_icon_bindings(true, kAtlas, 2.5f);
  EXPECT_EQ(icon_atlas_binding()->scale, 2.5f);
  EXPECT_EQ(icon_atlas_binding()->texture, kAtlas);
  set_icon_bindings(false, kAtlas, 2.5f);
  EXPECT_FALSE(icon_atlas_binding());
}

TEST(IconDraw, IconElementDefaultsToSixteenInTheThemesContentColour) {
  set_icon_bindings(true, kAtlas, 1);
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  test::frame(ui, style, [&] {
    ui.push_layout(Rect{{0, 0}, {300, 600}}, 0);
    icon_widget(style, ui, script_icon(ScriptIcon::Check));
    IconSpec tinted = script_icon(ScriptIcon::X);
    tinted.size = 24;
    tinted.colour = 0xFF0000FF;
    icon_widget(style, ui, tinted);
    ui.pop_layout();
  });
  const auto& cmds = ui.base_list.commands;
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].image.rect, (Rect{{0, 0}, {16, 16}}));
  EXPECT_EQ(cmds[0].image.tint, dark_tokens().base_content);
  EXPECT_EQ(cmds[0].image.uv_min, script_icon_cell(ScriptIcon::Check, 16)->uv_min);
  EXPECT_EQ(cmds[1].image.rect.height(), 24);
  EXPECT_EQ(cmds[1].image.tint, 0xFF0000FFu);
  set_icon_bindings(false, 0, 1);
}

}  // namespace
}  // namespace quarlo::ui
