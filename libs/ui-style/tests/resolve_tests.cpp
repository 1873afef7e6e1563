#include "quarlo/ui_style/style_resolve.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarlo::ui {
namespace {

using T = StyleToken;

Edges all(float v) { return {v, v, v, v}; }
Radii corners(float r) { return {r, r, r, r}; }
Elevation shadow(ShadowLayer a, ShadowLayer b) { return Elevation{{a, b}}; }
ShadowLayer layer(float y, float blur, uint32_t rrggbbaa) { return {y, blur, rgba(rrggbbaa)}; }

// What every resolution starts from under the dark set: body font, type size 2, base text colour.
FlexStyle dark_base() {
  FlexStyle s;
  s.text_size = 16;
  s.text_color = rgba(0xE8EDF4FF);
  return s;
}

void fill(FlexStyle& s, uint32_t colour) {
  s.has_fill = true;
  s.fill = rgba(colour);
}

TEST(UiStyleResolve, EachTokenHasItsIdAndItsEffectUnderTheDarkSet) {
  // Values written out from the dark set's tables, not read back from the theme.
  struct Case {
    const char* name;
    StyleToken token;
    int id;
    std::function<void(FlexStyle&)> effect;
  } cases[] = {
      {"Row", T::Row, 0, [](FlexStyle& s) { s.direction = Direction::Row; }},
      {"Column", T::Column, 1, [](FlexStyle& s) { s.direction = Direction::Column; }},
      {"Wrap", T::Wrap, 2, [](FlexStyle& s) { s.wrap = true; }},
      {"JustifyStart", T::JustifyStart, 3, [](FlexStyle& s) { s.justify = Justify::Start; }},
      {"JustifyCenter", T::JustifyCenter, 4, [](FlexStyle& s) { s.justify = Justify::Center; }},
      {"JustifyEnd", T::JustifyEnd, 5, [](FlexStyle& s) { s.justify = Justify::End; }},
      {"JustifyBetween", T::JustifyBetween, 6, [](FlexStyle& s) { s.justify = Justify::Between; }},
      {"AlignStart", T::AlignStart, 7, [](FlexStyle& s) { s.align = Align::Start; }},
      {"AlignCenter", T::AlignCenter, 8, [](FlexStyle& s) { s.align = Align::Center; }},
      {"AlignEnd", T::AlignEnd, 9, [](FlexStyle& s) { s.align = Align::End; }},
      {"AlignStretch", T::AlignStretch, 10, [](FlexStyle& s) { s.align = Align::Stretch; }},
      {"Clip", T::Clip, 11, [](FlexStyle& s) { s.clip = true; }},
      {"Gap0", T::Gap0, 12, [](FlexStyle& s) { s.gap = 0; }},
      {"Gap1", T::Gap1, 13, [](FlexStyle& s) { s.gap = 4; }},
      {"Gap2", T::Gap2, 14, [](FlexStyle& s) { s.gap = 8; }},
      {"Gap3", T::Gap3, 15, [](FlexStyle& s) { s.gap = 12; }},
      {"Gap4", T::Gap4, 16, [](FlexStyle& s) { s.gap = 16; }},
      {"Gap5", T::Gap5, 17, [](FlexStyle& s) { s.gap = 24; }},
      {"Gap6", T::Gap6, 18, [](FlexStyle& s) { s.gap = 32; }},
      {"Pad0", T::Pad0, 19, [](FlexStyle& s) { s.pad = all(0); }},
      {"Pad1", T::Pad1, 20, [](FlexStyle& s) { s.pad = all(4); }},
      {"Pad2", T::Pad2, 21, [](FlexStyle& s) { s.pad = all(8); }},
      {"Pad3", T::Pad3, 22, [](FlexStyle& s) { s.pad = all(12); }},
      {"Pad4", T::Pad4, 23, [](FlexStyle& s) { s.pad = all(16); }},
      {"Pad5", T::Pad5, 24, [](FlexStyle& s) { s.pad = all(24); }},
      {"Pad6", T::Pad6, 25, [](FlexStyle& s) { s.pad = all(32); }},
      {"Pad7", T::Pad7, 26, [](FlexStyle& s) { s.pad = all(48); }},
      {"Pad8", T::Pad8, 27, [](FlexStyle& s) { s.pad = all(64); }},
      {"PadX1", T::PadX1, 28, [](FlexStyle& s) { s.pad = {4, 0, 4, 0}; }},
      {"PadX2", T::PadX2, 29, [](FlexStyle& s) { s.pad = {8, 0, 8, 0}; }},
      {"PadX3", T::PadX3, 30, [](FlexStyle& s) { s.pad = {12, 0, 12, 0}; }},
      {"PadX4", T::PadX4, 31, [](FlexStyle& s) { s.pad = {16, 0, 16, 0}; }},
      {"PadX5", T::PadX5, 32, [](FlexStyle& s) { s.pad = {24, 0, 24, 0}; }},
      {"PadX6", T::PadX6, 33, [](FlexStyle& s) { s.pad = {32, 0, 32, 0}; }},
      {"PadY1", T::PadY1, 34, [](FlexStyle& s) { s.pad = {0, 4, 0, 4}; }},
      {"PadY2", T::PadY2, 35, [](FlexStyle& s) { s.pad = {0, 8, 0, 8}; }},
      {"PadY3", T::PadY3, 36, [](FlexStyle& s) { s.pad = {0, 12, 0, 12}; }},
      {"PadY4", T::PadY4, 37, [](FlexStyle& s) { s.pad = {0, 16, 0, 16}; }},
      {"Margin0", T::Margin0, 38, [](FlexStyle& s) { s.margin = all(0); }},
      {"Margin1", T::Margin1, 39, [](FlexStyle& s) { s.margin = all(4); }},
      {"Margin2", T::Margin2, 40, [](FlexStyle& s) { s.margin = all(8); }},
      {"Margin4", T::Margin4, 41, [](FlexStyle& s) { s.margin = all(16); }},
      {"Margin6", T::Margin6, 42, [](FlexStyle& s) { s.margin = all(32); }},
      {"WidthFull", T::WidthFull, 43, [](FlexStyle& s) { s.width = {1.0f, SizeKind::Fraction}; }},
      {"WidthHalf", T::WidthHalf, 44, [](FlexStyle& s) { s.width = {0.5f, SizeKind::Fraction}; }},
      {"WidthThird", T::WidthThird, 45, [](FlexStyle& s) { s.width = {0.33333334f, SizeKind::Fraction}; }},
      {"WidthQuarter", T::WidthQuarter, 46, [](FlexStyle& s) { s.width = {0.25f, SizeKind::Fraction}; }},
      {"WidthHug", T::WidthHug, 47, [](FlexStyle& s) { s.width = {0, SizeKind::Hug}; }},
      {"Width8", T::Width8, 48, [](FlexStyle& s) { s.width = {32, SizeKind::Px}; }},
      {"Width12", T::Width12, 49, [](FlexStyle& s) { s.width = {48, SizeKind::Px}; }},
      {"Width16", T::Width16, 50, [](FlexStyle& s) { s.width = {64, SizeKind::Px}; }},
      {"Width24", T::Width24, 51, [](FlexStyle& s) { s.width = {96, SizeKind::Px}; }},
      {"Width32", T::Width32, 52, [](FlexStyle& s) { s.width = {128, SizeKind::Px}; }},
      {"Width48", T::Width48, 53, [](FlexStyle& s) { s.width = {192, SizeKind::Px}; }},
      {"Width64", T::Width64, 54, [](FlexStyle& s) { s.width = {256, SizeKind::Px}; }},
      {"HeightFull", T::HeightFull, 55, [](FlexStyle& s) { s.height = {1.0f, SizeKind::Fraction}; }},
      {"HeightHug", T::HeightHug, 56, [](FlexStyle& s) { s.height = {0, SizeKind::Hug}; }},
      {"Height8", T::Height8, 57, [](FlexStyle& s) { s.height = {32, SizeKind::Px}; }},
      {"Height12", T::Height12, 58, [](FlexStyle& s) { s.height = {48, SizeKind::Px}; }},
      {"Height16", T::Height16, 59, [](FlexStyle& s) { s.height = {64, SizeKind::Px}; }},
      {"Height24", T::Height24, 60, [](FlexStyle& s) { s.height = {96, SizeKind::Px}; }},
      {"Grow", T::Grow, 61, [](FlexStyle& s) { s.grow = 1; }},
      {"Shrink", T::Shrink, 62, [](FlexStyle& s) { s.shrink = true; }},
      {"Radius0", T::Radius0, 63, [](FlexStyle& s) { s.radius = corners(0); }},
      {"Radius1", T::Radius1, 64, [](FlexStyle& s) { s.radius = corners(4); }},
      {"Radius2", T::Radius2, 65, [](FlexStyle& s) { s.radius = corners(8); }},
      {"Radius3", T::Radius3, 66, [](FlexStyle& s) { s.radius = corners(12); }},
      {"Radius4", T::Radius4, 67, [](FlexStyle& s) { s.radius = corners(16); }},
      {"Radius5", T::Radius5, 68, [](FlexStyle& s) { s.radius = corners(9999); }},
      {"Border", T::Border, 69, [](FlexStyle& s) { s.border_width = 1; s.border_color = rgba(0x1C2534FF); }},
      {"BorderThick", T::BorderThick, 70, [](FlexStyle& s) { s.border_width = 2; s.border_color = rgba(0x1C2534FF); }},
      {"BorderPrimary", T::BorderPrimary, 71, [](FlexStyle& s) { s.border_color = rgba(0x5ED8EEFF); }},
      {"BorderSecondary", T::BorderSecondary, 72, [](FlexStyle& s) { s.border_color = rgba(0xA99CFFFF); }},
      {"BorderAccent", T::BorderAccent, 73, [](FlexStyle& s) { s.border_color = rgba(0xF5C86BFF); }},
      {"BorderNeutral", T::BorderNeutral, 74, [](FlexStyle& s) { s.border_color = rgba(0x0B0F16FF); }},
      {"BorderBase300", T::BorderBase300, 75, [](FlexStyle& s) { s.border_color = rgba(0x1C2534FF); }},
      {"BorderInfo", T::BorderInfo, 76, [](FlexStyle& s) { s.border_color = rgba(0x6CB8FFFF); }},
      {"BorderSuccess", T::BorderSuccess, 77, [](FlexStyle& s) { s.border_color = rgba(0x4ADE9BFF); }},
      {"BorderWarning", T::BorderWarning, 78, [](FlexStyle& s) { s.border_color = rgba(0xFFB547FF); }},
      {"BorderError", T::BorderError, 79, [](FlexStyle& s) { s.border_color = rgba(0xFF6B78FF); }},
      {"FillNone", T::FillNone, 80, [](FlexStyle&) {}},
      {"FillPrimary", T::FillPrimary, 81, [](FlexStyle& s) { fill(s, 0x5ED8EEFF); s.text_color = rgba(0x03161BFF); }},
      {"FillSecondary", T::FillSecondary, 82, [](FlexStyle& s) { fill(s, 0xA99CFFFF); s.text_color = rgba(0x110C33FF); }},
      {"FillAccent", T::FillAccent, 83, [](FlexStyle& s) { fill(s, 0xF5C86BFF); s.text_color = rgba(0x2A1D00FF); }},
      {"FillNeutral", T::FillNeutral, 84, [](FlexStyle& s) { fill(s, 0x0B0F16FF); s.text_color = rgba(0xDCE3ECFF); }},
      {"FillBase100", T::FillBase100, 85, [](FlexStyle& s) { fill(s, 0x05070BFF); }},
      {"FillBase200", T::FillBase200, 86, [](FlexStyle& s) { fill(s, 0x0C1118FF); }},
      {"FillBase300", T::FillBase300, 87, [](FlexStyle& s) { fill(s, 0x1C2534FF); }},
      {"FillInfo", T::FillInfo, 88, [](FlexStyle& s) { fill(s, 0x6CB8FFFF); s.text_color = rgba(0x021426FF); }},
      {"FillSuccess", T::FillSuccess, 89, [](FlexStyle& s) { fill(s, 0x4ADE9BFF); s.text_color = rgba(0x032015FF); }},
      {"FillWarning", T::FillWarning, 90, [](FlexStyle& s) { fill(s, 0xFFB547FF); s.text_color = rgba(0x2B1A00FF); }},
      {"FillError", T::FillError, 91, [](FlexStyle& s) { fill(s, 0xFF6B78FF); s.text_color = rgba(0x2D0307FF); }},
      {"TextSize0", T::TextSize0, 92, [](FlexStyle& s) { s.text_size = 12; }},
      {"TextSize1", T::TextSize1, 93, [](FlexStyle& s) { s.text_size = 14; }},
      {"TextSize2", T::TextSize2, 94, [](FlexStyle& s) { s.text_size = 16; }},
      {"TextSize3", T::TextSize3, 95, [](FlexStyle& s) { s.text_size = 18; }},
      {"TextSize4", T::TextSize4, 96, [](FlexStyle& s) { s.text_size = 20; }},
      {"TextSize5", T::TextSize5, 97, [](FlexStyle& s) { s.text_size = 24; }},
      {"TextSize6", T::TextSize6, 98, [](FlexStyle& s) { s.text_size = 30; }},
      {"TextSize7", T::TextSize7, 99, [](FlexStyle& s) { s.text_size = 36; }},
      {"TextBase", T::TextBase, 100, [](FlexStyle& s) { s.text_color = rgba(0xE8EDF4FF); }},
      {"TextMuted", T::TextMuted, 101, [](FlexStyle& s) { s.text_color = rgba(0xA6B1C2FF); }},
      {"TextHud", T::TextHud, 102, [](FlexStyle& s) { s.text_color = rgba(0xF2F6FAFF); }},
      {"TextPrimary", T::TextPrimary, 103, [](FlexStyle& s) { s.text_color = rgba(0x5ED8EEFF); }},
      {"TextSecondary", T::TextSecondary, 104, [](FlexStyle& s) { s.text_color = rgba(0xA99CFFFF); }},
      {"TextAccent", T::TextAccent, 105, [](FlexStyle& s) { s.text_color = rgba(0xF5C86BFF); }},
      {"TextInfo", T::TextInfo, 106, [](FlexStyle& s) { s.text_color = rgba(0x6CB8FFFF); }},
      {"TextSuccess", T::TextSuccess, 107, [](FlexStyle& s) { s.text_color = rgba(0x4ADE9BFF); }},
      {"TextWarning", T::TextWarning, 108, [](FlexStyle& s) { s.text_color = rgba(0xFFB547FF); }},
      {"TextError", T::TextError, 109, [](FlexStyle& s) { s.text_color = rgba(0xFF6B78FF); }},
      {"TextOnPrimary", T::TextOnPrimary, 110, [](FlexStyle& s) { s.text_color = rgba(0x03161BFF); }},
      {"TextOnSecondary", T::TextOnSecondary, 111, [](FlexStyle& s) { s.text_color = rgba(0x110C33FF); }},
      {"TextOnAccent", T::TextOnAccent, 112, [](FlexStyle& s) { s.text_color = rgba(0x2A1D00FF); }},
      {"TextOnNeutral", T::TextOnNeutral, 113, [](FlexStyle& s) { s.text_color = rgba(0xDCE3ECFF); }},
      {"TextOnInfo", T::TextOnInfo, 114, [](FlexStyle& s) { s.text_color = rgba(0x021426FF); }},
      {"TextOnSuccess", T::TextOnSuccess, 115, [](FlexStyle& s) { s.text_color = rgba(0x032015FF); }},
      {"TextOnWarning", T::TextOnWarning, 116, [](FlexStyle& s) { s.text_color = rgba(0x2B1A00FF); }},
      {"TextOnError", T::TextOnError, 117, [](FlexStyle& s) { s.text_color = rgba(0x2D0307FF); }},
      {"FontBody", T::FontBody, 118, [](FlexStyle& s) { s.font = 0; }},
      {"FontLabel", T::FontLabel, 119, [](FlexStyle& s) { s.font = 0; }},
      {"Elevation1", T::Elevation1, 120,
       [](FlexStyle& s) { s.shadow = shadow(layer(1, 1, 0x0000004D), layer(2, 4, 0x00000033)); }},
      {"Elevation2", T::Elevation2, 121,
       [](FlexStyle& s) { s.shadow = shadow(layer(2, 2, 0x0000004D), layer(8, 12, 0x0000005C)); }},
      {"Elevation3", T::Elevation3, 122,
       [](FlexStyle& s) { s.shadow = shadow(layer(4, 4, 0x0000004D), layer(24, 32, 0x0000008F)); }},
      {"Surface0", T::Surface0, 123,
       [](FlexStyle& s) { fill(s, 0x0E131CCC); s.border_width = 1; s.border_color = rgba(0xFFFFFF14); }},
      {"Surface1", T::Surface1, 124,
       [](FlexStyle& s) {
         fill(s, 0x0E131CCC);
         s.border_width = 1;
         s.border_color = rgba(0xFFFFFF14);
         s.shadow = shadow(layer(1, 1, 0x0000004D), layer(2, 4, 0x00000033));
       }},
      {"Surface2", T::Surface2, 125,
       [](FlexStyle& s) {
         fill(s, 0x1D2533FF);
         s.border_width = 1;
         s.border_color = rgba(0xFFFFFF24);
         s.shadow = shadow(layer(2, 2, 0x0000004D), layer(8, 12, 0x0000005C));
       }},
      {"Surface3", T::Surface3, 126,
       [](FlexStyle& s) {
         fill(s, 0x0C111AFF);
         s.border_width = 1;
         s.border_color = rgba(0xFFFFFF24);
         s.shadow = shadow(layer(4, 4, 0x0000004D), layer(24, 32, 0x0000008F));
       }},
  };
  ASSERT_EQ(std::size(cases), size_t(kStyleTokenCount));
  const Theme dark = dark_tokens();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(int(c.token), c.id);
    FlexStyle want = dark_base();
    c.effect(want);
    EXPECT_EQ(resolve_style(dark, {c.token}, {}), want);
  }
}

TEST(UiStyleResolve, LaterIdsWinAndPropsComeLast) {
  const Theme dark = dark_tokens();
  auto fill_width = [](float v) {
    StyleProps p;
    p.width = {v, SizeKind::Fill};
    return p;
  };
  StyleProps tall;
  tall.min_size = {0, 20};
  StyleProps overrides;
  overrides.fill = rgba(0x11223344);
  overrides.radius = 5;
  overrides.gap = 3;
  overrides.pad = Edges{1, 2, 3, 4};
  overrides.text_color = rgba(0x55667788);
  struct Case {
    const char* name;
    StyleTokens tokens;
    StyleProps props;
    std::function<void(FlexStyle&)> want;
  } cases[] = {
      {"nothing set", {}, {}, [](FlexStyle&) {}},
      {"Gap2 then Gap4", {T::Gap4, T::Gap2}, {}, [](FlexStyle& s) { s.gap = 16; }},
      {"Row then Column", {T::Column, T::Row}, {}, [](FlexStyle& s) { s.direction = Direction::Column; }},
      {"TextMuted after FillPrimary",
       {T::FillPrimary, T::TextMuted},
       {},
       [](FlexStyle& s) { fill(s, 0x5ED8EEFF); s.text_color = rgba(0xA6B1C2FF); }},
      {"BorderError after Border", {T::Border, T::BorderError}, {},
       [](FlexStyle& s) { s.border_width = 1; s.border_color = rgba(0xFF6B78FF); }},
      {"FillPrimary applies after FillNone whatever the order given", {T::FillPrimary, T::FillNone}, {},
       [](FlexStyle& s) { fill(s, 0x5ED8EEFF); s.text_color = rgba(0x03161BFF); }},
      {"a Fill width of 2 grows by 2", {}, fill_width(2), [](FlexStyle& s) { s.width = {2, SizeKind::Fill}; s.grow = 2; }},
      {"Grow keeps its weight beside a Fill width", {T::Grow}, fill_width(2),
       [](FlexStyle& s) { s.width = {2, SizeKind::Fill}; s.grow = 1; }},
      {"a Fill width of 0 grows by 1", {}, fill_width(0), [](FlexStyle& s) { s.width = {0, SizeKind::Fill}; s.grow = 1; }},
      {"min_size (0, 20) sets both", {}, tall, [](FlexStyle& s) { s.min_size = {0, 20}; }},
      {"props replace token values", {T::Gap6, T::Pad8, T::Radius3, T::TextError}, overrides,
       [](FlexStyle& s) {
         fill(s, 0x11223344);
         s.radius = corners(5);
         s.gap = 3;
         s.pad = Edges{1, 2, 3, 4};
         s.text_color = rgba(0x55667788);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlexStyle want = dark_base();
    c.want(want);
    EXPECT_EQ(resolve_style(dark, c.tokens, c.props), want);
  }
}

TEST(UiStyleResolve, BitOneHundredTwentySevenNamesNothing) {
  StyleTokens tokens;
  tokens.high = uint64_t(1) << 63;
  EXPECT_EQ(resolve_style(dark_tokens(), tokens, {}), dark_base());
}

TEST(UiStyleResolve, LengthsComeFromTheTheme) {
  Theme wide = dark_tokens();
  wide.unit = 5;
  wide.spacing[3] = 13;
  wide.body_font = 7;
  const FlexStyle s = resolve_style(wide, {T::Width8, T::Gap3, T::Pad3}, {});
  EXPECT_EQ(s.width, (SizeSpec{40, SizeKind::Px}));
  EXPECT_EQ(s.gap, 13);
  EXPECT_EQ(s.pad, all(13));
  EXPECT_EQ(s.font, 7u);
}

}  // namespace
}  // namespace quarlo::ui
