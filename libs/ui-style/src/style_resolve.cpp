// Style resolution. Tokens are applied in ascending id order, so the token enum's order is the
// precedence. Each token maps through one constant table to a family of effects and an argument, an
// index into a theme scale or colour-slot table. Every length comes from the theme, so a theme change
// restyles every box.
#include "quarlo/ui_style/style_resolve.h"

#include <array>
#include <bit>
#include <cstdint>

namespace quarlo::ui {
namespace {

using T = StyleToken;

// What a token does, as a family of effects and an argument (an index into a theme scale or table).
enum class Family : uint8_t {
  None, Row, Column, Wrap, Justify, Align, Clip, Gap, Pad, PadX, PadY, Margin, WidthFraction, WidthHug,
  WidthUnits, HeightFraction, HeightHug, HeightUnits, Grow, Shrink, Radius, Border, BorderColor, FillNone,
  FillWithContent, FillBase, TextSize, TextColor, TextOn, Font, Elevation, Surface,
};

struct Effect {
  Family family = Family::None;
  uint8_t arg = 0;
};

// ORDER: each run of ids below follows the token enum; its argument counts up from `first_arg`.
constexpr std::array<Effect, kStyleTokenCount> make_effects() {
  std::array<Effect, kStyleTokenCount> e{};
  auto run = [&](T first, T last, Family f, uint8_t first_arg) {
    for (unsigned id = unsigned(first); id <= unsigned(last); ++id) e[id] = {f, uint8_t(first_arg + id - unsigned(first))};
  };
  run(T::Row, T::Row, Family::Row, 0);
  run(T::Column, T::Column, Family::Column, 0);
  run(T::Wrap, T::Wrap, Family::Wrap, 0);
  run(T::JustifyStart, T::JustifyBetween, Family::Justify, 0);
  run(T::AlignStart, T::AlignStretch, Family::Align, 0);
  run(T::Clip, T::Clip, Family::Clip, 0);
  run(T::Gap0, T::Gap6, Family::Gap, 0);
  run(T::Pad0, T::Pad8, Family::Pad, 0);
  run(T::PadX1, T::PadX6, Family::PadX, 1);
  run(T::PadY1, T::PadY4, Family::PadY, 1);
  run(T::Margin0, T::Margin6, Family::Margin, 0);
  run(T::WidthFull, T::WidthQuarter, Family::WidthFraction, 0);
  run(T::WidthHug, T::WidthHug, Family::WidthHug, 0);
  run(T::Width8, T::Width64, Family::WidthUnits, 0);
  run(T::HeightFull, T::HeightFull, Family::HeightFraction, 0);
  run(T::HeightHug, T::HeightHug, Family::HeightHug, 0);
  run(T::Height8, T::Height24, Family::HeightUnits, 0);
  run(T::Grow, T::Grow, Family::Grow, 0);
  run(T::Shrink, T::Shrink, Family::Shrink, 0);
  run(T::Radius0, T::Radius5, Family::Radius, 0);
  run(T::Border, T::BorderThick, Family::Border, 0);
  run(T::BorderPrimary, T::BorderError, Family::BorderColor, 0);
  run(T::FillNone, T::FillNone, Family::FillNone, 0);
  run(T::FillPrimary, T::FillNeutral, Family::FillWithContent, 0);
  run(T::FillBase100, T::FillBase300, Family::FillBase, 0);
  run(T::FillInfo, T::FillError, Family::FillWithContent, 4);
  run(T::TextSize0, T::TextSize7, Family::TextSize, 0);
  run(T::TextBase, T::TextError, Family::TextColor, 0);
  run(T::TextOnPrimary, T::TextOnError, Family::TextOn, 0);
  run(T::FontBody, T::FontLabel, Family::Font, 0);
  run(T::Elevation1, T::Elevation3, Family::Elevation, 1);
  run(T::Surface0, T::Surface3, Family::Surface, 0);
  return e;
}

constexpr std::array<Effect, kStyleTokenCount> kEffects = make_effects();

using Slot = Color Theme::*;
constexpr Slot kBorderSlots[] = {&Theme::primary, &Theme::secondary, &Theme::accent,  &Theme::neutral, &Theme::base_300,
                                 &Theme::info,    &Theme::success,   &Theme::warning, &Theme::error};
// Fill colour and the content colour drawn on it: primary, secondary, accent, neutral, then the states.
constexpr Slot kFillSlots[] = {&Theme::primary, &Theme::secondary, &Theme::accent,  &Theme::neutral,
                               &Theme::info,    &Theme::success,   &Theme::warning, &Theme::error};
constexpr Slot kContentSlots[] = {&Theme::primary_content, &Theme::secondary_content, &Theme::accent_content,
                                  &Theme::neutral_content, &Theme::info_content,      &Theme::success_content,
                                  &Theme::warning_content, &Theme::error_content};
constexpr Slot kBaseSlots[] = {&Theme::base_100, &Theme::base_200, &Theme::base_300};
constexpr Slot kTextSlots[] = {&Theme::base_content, &Theme::text_muted, &Theme::hud,     &Theme::primary,
                               &Theme::secondary,    &Theme::accent,     &Theme::info,    &Theme::success,
                               &Theme::warning,      &Theme::error};
constexpr Align kAligns[] = {Align::Start, Align::Center, Align::End, Align::Stretch};
constexpr uint8_t kMarginSteps[] = {0, 1, 2, 4, 6};  // spacing indices; Margin0 is 0 whatever the scale
constexpr float kWidthFractions[] = {1.0f, 0.5f, 0.33333334f, 0.25f};
constexpr float kWidthUnits[] = {8, 12, 16, 24, 32, 48, 64};
constexpr float kHeightUnits[] = {8, 12, 16, 24};

void all_edges(Edges& e, float v) { e = {v, v, v, v}; }

void set_fill(FlexStyle& s, Color fill) {
  s.has_fill = true;
  s.fill = fill;
}

void apply_token(FlexStyle& s, const Theme& theme, unsigned id) {
  const Effect e = kEffects[id];
  switch (e.family) {
    case Family::None: break;
    case Family::Row: s.direction = Direction::Row; break;
    case Family::Column: s.direction = Direction::Column; break;
    case Family::Wrap: s.wrap = true; break;
    case Family::Justify: s.justify = Justify(e.arg); break;
    case Family::Align: s.align = kAligns[e.arg]; break;
    case Family::Clip: s.clip = true; break;
    case Family::Gap: s.gap = theme.space(e.arg); break;
    case Family::Pad: all_edges(s.pad, theme.space(e.arg)); break;
    case Family::PadX: s.pad.left = s.pad.right = theme.space(e.arg); break;
    case Family::PadY: s.pad.top = s.pad.bottom = theme.space(e.arg); break;
    case Family::Margin: all_edges(s.margin, e.arg == 0 ? 0.0f : theme.space(kMarginSteps[e.arg])); break;
    case Family::WidthFraction: s.width = {kWidthFractions[e.arg], SizeKind::Fraction}; break;
    case Family::WidthHug: s.width = {0, SizeKind::Hug}; break;
    case Family::WidthUnits: s.width = {theme.unit * kWidthUnits[e.arg], SizeKind::Px}; break;
    case Family::HeightFraction: s.height = {1.0f, SizeKind::Fraction}; break;
    case Family::HeightHug: s.height = {0, SizeKind::Hug}; break;
    case Family::HeightUnits: s.height = {theme.unit * kHeightUnits[e.arg], SizeKind::Px}; break;
    case Family::Grow: s.grow = 1.0f; break;
    case Family::Shrink: s.shrink = true; break;
    case Family::Radius: {
      const float r = theme.radius(e.arg);
      s.radius = {r, r, r, r};
      break;
    }
    case Family::Border:
      s.border_width = e.arg == 0 ? theme.border_width : theme.outline_width;
      if (s.border_color == 0) s.border_color = theme.base_300;
      break;
    case Family::BorderColor: s.border_color = theme.*kBorderSlots[e.arg]; break;
    case Family::FillNone:
      s.has_fill = false;
      s.fill = 0;
      break;
    case Family::FillWithContent:
      set_fill(s, theme.*kFillSlots[e.arg]);
      s.text_color = theme.*kContentSlots[e.arg];
      break;
    case Family::FillBase: set_fill(s, theme.*kBaseSlots[e.arg]); break;
    case Family::TextSize: s.text_size = theme.type_size(e.arg); break;
    case Family::TextColor: s.text_color = theme.*kTextSlots[e.arg]; break;
    case Family::TextOn: s.text_color = theme.*kContentSlots[e.arg]; break;
    case Family::Font: s.font = e.arg == 0 ? theme.body_font : theme.label_font; break;
    case Family::Elevation: s.shadow = theme.elevation(e.arg); break;
    case Family::Surface: {
      const SurfaceStyle surface = theme.surface_style(e.arg);
      set_fill(s, surface.fill);
      s.border_width = surface.border_width;
      s.border_color = surface.border;
      s.shadow = surface.elevation;
      break;
    }
  }
}

float fill_value(const SizeSpec& spec) { return spec.kind == SizeKind::Fill ? spec.value : 0.0f; }

}  // namespace

FlexStyle resolve_tokens(const Theme& theme, const StyleTokens& tokens) {
  FlexStyle s;
  s.font = theme.body_font;
  s.text_size = theme.type_size(2);
  s.text_color = theme.base_content;

  // Set bits, lowest first: ascending ids. Bit 127 names no token.
  const uint64_t words[2] = {tokens.low, tokens.high & ~(uint64_t(1) << 63)};
  for (unsigned w = 0; w < 2; ++w) {
    for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) apply_token(s, theme, w * 64 + unsigned(std::countr_zero(bits)));
  }
  return s;
}

void apply_props(FlexStyle& s, const StyleProps& props) {
  if (props.width.kind != SizeKind::Auto) s.width = props.width;
  if (props.height.kind != SizeKind::Auto) s.height = props.height;
  if (props.min_size != Vec2{}) s.min_size = props.min_size;
  if (props.max_size != Vec2{}) s.max_size = props.max_size;
  if (props.grow) s.grow = *props.grow;
  if (props.pad) s.pad = *props.pad;
  if (props.margin) s.margin = *props.margin;
  if (props.gap) s.gap = *props.gap;
  if (props.fill) set_fill(s, *props.fill);
  if (props.text_color) s.text_color = *props.text_color;
  if (props.radius) s.radius = {*props.radius, *props.radius, *props.radius, *props.radius};
  if (props.fill_across) s.fill_across = true;

  if ((s.width.kind == SizeKind::Fill || s.height.kind == SizeKind::Fill) && s.grow == 0.0f) {
    s.grow = max_number(fill_value(s.width), fill_value(s.height));
    if (s.grow == 0.0f) s.grow = 1.0f;
  }
}

FlexStyle resolve_style(const Theme& theme, const StyleTokens& tokens, const StyleProps& props) {
  FlexStyle s = resolve_tokens(theme, tokens);
  apply_props(s, props);
  return s;
}

}  // namespace quarlo::ui
