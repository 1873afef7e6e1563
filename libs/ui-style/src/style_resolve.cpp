// Style resolution. Tokens are applied in ascending id order, so the token enum's order is the
// precedence: each family of tokens occupies a contiguous run of ids and indexes a theme scale by its
// offset in the run. Every length comes from the theme, so a theme change restyles every box.
#include "quarlo/ui_style/style_resolve.h"

#include <array>
#include <bit>

namespace quarlo::ui {
namespace {

using T = StyleToken;

bool in_run(unsigned id, T first, T last) { return id >= unsigned(first) && id <= unsigned(last); }
uint8_t offset(unsigned id, T first) { return uint8_t(id - unsigned(first)); }

void all_edges(Edges& e, float v) { e = {v, v, v, v}; }

void set_fill(FlexStyle& s, Color fill) {
  s.has_fill = true;
  s.fill = fill;
}

void set_border(FlexStyle& s, float width, const Theme& theme) {
  s.border_width = width;
  if (s.border_color == 0) s.border_color = theme.base_300;
}

// Colour slots of the runs whose members each name one slot, in id order.
Color border_slot(const Theme& t, uint8_t i) {
  const std::array<Color, 9> slots{t.primary, t.secondary, t.accent, t.neutral, t.base_300,
                                   t.info,    t.success,   t.warning, t.error};
  return slots[i];
}

Color text_slot(const Theme& t, uint8_t i) {
  const std::array<Color, 10> slots{t.base_content, t.text_muted, t.hud,     t.primary, t.secondary,
                                    t.accent,       t.info,       t.success, t.warning, t.error};
  return slots[i];
}

Color on_slot(const Theme& t, uint8_t i) {
  const std::array<Color, 8> slots{t.primary_content, t.secondary_content, t.accent_content, t.neutral_content,
                                   t.info_content,    t.success_content,   t.warning_content, t.error_content};
  return slots[i];
}

void apply_token(FlexStyle& s, const Theme& theme, unsigned id) {
  constexpr std::array<float, 7> kWidthUnits{8, 12, 16, 24, 32, 48, 64};
  constexpr std::array<float, 4> kHeightUnits{8, 12, 16, 24};
  constexpr std::array<float, 4> kWidthFractions{1.0f, 0.5f, 0.33333334f, 0.25f};
  constexpr std::array<uint8_t, 4> kMarginSteps{1, 2, 4, 6};

  if (id == unsigned(T::Row)) {
    s.direction = Direction::Row;
  } else if (id == unsigned(T::Column)) {
    s.direction = Direction::Column;
  } else if (id == unsigned(T::Wrap)) {
    s.wrap = true;
  } else if (in_run(id, T::JustifyStart, T::JustifyBetween)) {
    s.justify = Justify(offset(id, T::JustifyStart));
  } else if (in_run(id, T::AlignStart, T::AlignStretch)) {
    constexpr std::array<Align, 4> kAligns{Align::Start, Align::Center, Align::End, Align::Stretch};
    s.align = kAligns[offset(id, T::AlignStart)];
  } else if (id == unsigned(T::Clip)) {
    s.clip = true;
  } else if (in_run(id, T::Gap0, T::Gap6)) {
    s.gap = theme.space(offset(id, T::Gap0));
  } else if (in_run(id, T::Pad0, T::Pad8)) {
    all_edges(s.pad, theme.space(offset(id, T::Pad0)));
  } else if (in_run(id, T::PadX1, T::PadX6)) {
    s.pad.left = s.pad.right = theme.space(uint8_t(offset(id, T::PadX1) + 1));
  } else if (in_run(id, T::PadY1, T::PadY4)) {
    s.pad.top = s.pad.bottom = theme.space(uint8_t(offset(id, T::PadY1) + 1));
  } else if (id == unsigned(T::Margin0)) {
    all_edges(s.margin, 0);
  } else if (in_run(id, T::Margin1, T::Margin6)) {
    all_edges(s.margin, theme.space(kMarginSteps[offset(id, T::Margin1)]));
  } else if (in_run(id, T::WidthFull, T::WidthQuarter)) {
    s.width = {kWidthFractions[offset(id, T::WidthFull)], SizeKind::Fraction};
  } else if (id == unsigned(T::WidthHug)) {
    s.width = {0, SizeKind::Hug};
  } else if (in_run(id, T::Width8, T::Width64)) {
    s.width = {theme.unit * kWidthUnits[offset(id, T::Width8)], SizeKind::Px};
  } else if (id == unsigned(T::HeightFull)) {
    s.height = {1.0f, SizeKind::Fraction};
  } else if (id == unsigned(T::HeightHug)) {
    s.height = {0, SizeKind::Hug};
  } else if (in_run(id, T::Height8, T::Height24)) {
    s.height = {theme.unit * kHeightUnits[offset(id, T::Height8)], SizeKind::Px};
  } else if (id == unsigned(T::Grow)) {
    s.grow = 1.0f;
  } else if (id == unsigned(T::Shrink)) {
    s.shrink = true;
  } else if (in_run(id, T::Radius0, T::Radius5)) {
    const float r = theme.radius(offset(id, T::Radius0));
    s.radius = {r, r, r, r};
  } else if (id == unsigned(T::Border)) {
    set_border(s, theme.border_width, theme);
  } else if (id == unsigned(T::BorderThick)) {
    set_border(s, theme.outline_width, theme);
  } else if (in_run(id, T::BorderPrimary, T::BorderError)) {
    s.border_color = border_slot(theme, offset(id, T::BorderPrimary));
  } else if (id == unsigned(T::FillNone)) {
    s.has_fill = false;
    s.fill = 0;
  } else if (in_run(id, T::FillPrimary, T::FillNeutral)) {
    const uint8_t i = offset(id, T::FillPrimary);
    set_fill(s, border_slot(theme, i));
    s.text_color = on_slot(theme, i);
  } else if (in_run(id, T::FillBase100, T::FillBase300)) {
    const std::array<Color, 3> bases{theme.base_100, theme.base_200, theme.base_300};
    set_fill(s, bases[offset(id, T::FillBase100)]);
  } else if (in_run(id, T::FillInfo, T::FillError)) {
    const uint8_t i = offset(id, T::FillInfo);
    set_fill(s, border_slot(theme, uint8_t(5 + i)));  // info, success, warning, error
    s.text_color = on_slot(theme, uint8_t(4 + i));
  } else if (in_run(id, T::TextSize0, T::TextSize7)) {
    s.text_size = theme.type_size(offset(id, T::TextSize0));
  } else if (in_run(id, T::TextBase, T::TextError)) {
    s.text_color = text_slot(theme, offset(id, T::TextBase));
  } else if (in_run(id, T::TextOnPrimary, T::TextOnError)) {
    s.text_color = on_slot(theme, offset(id, T::TextOnPrimary));
  } else if (id == unsigned(T::FontBody)) {
    s.font = theme.body_font;
  } else if (id == unsigned(T::FontLabel)) {
    s.font = theme.label_font;
  } else if (in_run(id, T::Elevation1, T::Elevation3)) {
    s.shadow = theme.elevation(uint8_t(offset(id, T::Elevation1) + 1));
  } else if (in_run(id, T::Surface0, T::Surface3)) {
    const SurfaceStyle surface = theme.surface_style(offset(id, T::Surface0));
    set_fill(s, surface.fill);
    s.border_width = surface.border_width;
    s.border_color = surface.border;
    s.shadow = surface.elevation;
  }
}

float fill_value(const SizeSpec& spec) { return spec.kind == SizeKind::Fill ? spec.value : 0.0f; }

}  // namespace

FlexStyle resolve_style(const Theme& theme, const StyleTokens& tokens, const StyleProps& props) {
  FlexStyle s;
  s.font = theme.body_font;
  s.text_size = theme.type_size(2);
  s.text_color = theme.base_content;

  // Set bits, lowest first: ascending ids. Bit 127 names no token.
  const uint64_t words[2] = {tokens.low, tokens.high & ~(uint64_t(1) << 63)};
  for (unsigned w = 0; w < 2; ++w) {
    for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) apply_token(s, theme, w * 64 + unsigned(std::countr_zero(bits)));
  }

  if (props.width.kind != SizeKind::Auto) s.width = props.width;
  if (props.height.kind != SizeKind::Auto) s.height = props.height;
  if (props.min_size != Vec2{}) s.min_size = props.min_size;
  if (props.max_size != Vec2{}) s.max_size = props.max_size;
  if (props.grow) s.grow = *props.grow;
  if (props.pad) s.pad = *props.pad;
  if (props.gap) s.gap = *props.gap;
  if (props.fill) set_fill(s, *props.fill);
  if (props.text_color) s.text_color = *props.text_color;
  if (props.radius) s.radius = {*props.radius, *props.radius, *props.radius, *props.radius};

  if ((s.width.kind == SizeKind::Fill || s.height.kind == SizeKind::Fill) && s.grow == 0.0f) {
    s.grow = max_number(fill_value(s.width), fill_value(s.height));
    if (s.grow == 0.0f) s.grow = 1.0f;
  }
  return s;
}

}  // namespace quarlo::ui
