#include "quarlo/ui_style/theme.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarlo::ui {
namespace {

TEST(UiTheme, ColourBlendsRoundTruncateAndKeepTheRightAlpha) {
  const Theme dark = dark_tokens();
  struct Case {
    const char* name;
    Color got;
    uint32_t want;  // #RRGGBBAA
  } cases[] = {
      {"fade by 0.4 rounds the alpha", color_fade(rgba(0x5ED8EEFF), 0.4f), 0x5ED8EE66},
      {"fade by 2 keeps the alpha", color_fade(rgba(0x5ED8EEFF), 2.0f), 0x5ED8EEFF},
      {"fade by a negative amount clears it", color_fade(rgba(0x5ED8EEFF), -0.5f), 0x5ED8EE00},
      {"mix keeps the base alpha", mix_color(rgba(0xFFFFFF80), rgba(0x000000FF)), 0x808080FF},
      {"mix weighs the top by its alpha", mix_color(rgba(0x10203040), rgba(0x000000FF)), 0x04080CFF},
      {"hover shade truncates toward white", dark.hover_shade(dark.primary), 0x71DCF0FF},
      {"press shade moves further", dark.press_shade(rgba(0x000000FF)), 0x383838FF},
      {"shade keeps the colour's alpha", shade_color(rgba(0x00000080), rgba(0xFFFFFF00), 0.5f), 0x7F7F7F80},
      {"with_alpha replaces only the alpha", with_alpha(rgba(0x12345678), 0xAB), 0x123456AB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, rgba(c.want));
  }
}

TEST(UiTheme, LightThemesShadeTowardBlack) {
  Theme light = dark_tokens();
  light.dark = false;
  EXPECT_EQ(light.hover_shade(rgba(0xFFFFFFFF)), rgba(0xE5E5E5FF));  // 255 - 25.5, truncated
  EXPECT_EQ(light.press_shade(rgba(0xFFFFFFFF)), rgba(0xD1D1D1FF));  // 255 - 45.9, truncated
}

TEST(UiTheme, SurfaceLevelsComposeFillBorderAndElevation) {
  const Theme dark = dark_tokens();
  struct Case {
    uint8_t level;
    uint32_t fill;
    Color border;
  } cases[] = {
      {0, 0x0E131CCC, dark.border},         // translucent surface_1
      {1, 0x0E131CCC, dark.border},
      {2, 0x1D2533FF, dark.border_strong},  // surface_3 over base_100, opaque
      {3, 0x0C111AFF, dark.border_strong},  // surface_top over base_100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.level));
    const SurfaceStyle s = dark.surface_style(c.level);
    EXPECT_EQ(s.fill, rgba(c.fill));
    EXPECT_EQ(s.border, c.border);
    EXPECT_EQ(s.border_width, 1);
    EXPECT_EQ(s.elevation, dark.elevations[c.level]);
    EXPECT_EQ(s.level, c.level);
    EXPECT_FALSE(s.sheen.has_value());
  }
  EXPECT_EQ(arcade_tokens().surface_style(1).border_width, 2);
}

TEST(UiTheme, OnlyLevelZeroCarriesTheSheenWhenTheThemeDrawsIt) {
  Theme t = arcade_tokens();
  t.sheen_enabled = true;
  const SurfaceStyle s0 = t.surface_style(0);
  ASSERT_TRUE(s0.sheen.has_value());
  EXPECT_EQ(s0.sheen->angle, 180);
  EXPECT_EQ(s0.sheen->from, rgba(0xFFECD212));
  EXPECT_EQ(s0.sheen->to, rgba(0xFFECD200));
  EXPECT_EQ(s0.sheen->stop_start, 0);
  EXPECT_EQ(s0.sheen->stop_end, 0.5f);
  EXPECT_FALSE(t.surface_style(1).sheen.has_value());
}

TEST(UiTheme, ShadowLayersNeedAlphaAndEitherBlurOrOffset) {
  const Theme arcade = arcade_tokens();
  for (const Theme& t : {dark_tokens(), arcade}) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(t.dark);
    for (const ShadowLayer& l : t.elevations[0].layers) EXPECT_FALSE(l.visible());
  }
  EXPECT_TRUE(arcade.elevations[1].layers[0].visible());
  EXPECT_FALSE(arcade.elevations[1].layers[1].visible());
  EXPECT_TRUE(arcade.elevations[2].layers[0].visible());  // blur 0, offset 4: a hard block
  EXPECT_FALSE((ShadowLayer{0, 0, rgba(0x000000FF)}.visible()));
  EXPECT_FALSE((ShadowLayer{4, 4, rgba(0xFFFFFF00)}.visible()));
}

TEST(UiTheme, AnIndexOutsideItsScaleStops) {
  const Theme t = dark_tokens();
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {"type size 8", [&] { (void)t.type_size(8); }, "ui_style: type size index out of range"},
      {"radius 6", [&] { (void)t.radius(6); }, "ui_style: radius index out of range"},
      {"space 9", [&] { (void)t.space(9); }, "ui_style: spacing index out of range"},
      {"elevation 4", [&] { (void)t.elevation(4); }, "ui_style: elevation level out of range"},
      {"surface 4", [&] { (void)t.surface_style(4); }, "ui_style: surface level out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), c.message);
  }
  EXPECT_EQ(t.type_size(7), 36);
  EXPECT_EQ(t.radius(5), 9999);
  EXPECT_EQ(t.space(8), 64);
}

}  // namespace
}  // namespace quarlo::ui
