// protocol.cpp: the standard interaction step, the focus ring, the anchor rect and variant colours.
#include "quarlo/ui_components/shared/protocol.h"

#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

WidgetInput interaction_step(UiContext& ui, uint64_t id, const Rect& rect, bool disabled, ForcedState state) {
  WidgetInput in;
  if (disabled) return in;
  switch (state) {
    case ForcedState::Auto: break;
    case ForcedState::Idle: return in;
    case ForcedState::Hovered: in.hovered = true; return in;
    case ForcedState::Focused: in.focused = true; return in;
    case ForcedState::Pressed: in.hovered = true; in.active = true; return in;
  }
  ui.add_focus_stop(id);
  in.interaction = ui.interact(id, rect);
  if (in.interaction.pressed) ui.set_focus(id);
  in.activated = in.interaction.clicked ||
                 (in.interaction.focused && (ui.key_pressed(kKeyEnter, false) || ui.key_pressed(kKeySpace, false)));
  in.hovered = in.interaction.hovered;
  in.active = ui.active == id;
  in.focused = in.interaction.focused;
  return in;
}

void draw_focus_ring(UiContext& ui, const Theme& theme, const Rect& rect, float radius, float amount) {
  if (!(amount > 0)) return;
  const float g = theme.focus_ring_offset + theme.focus_ring_width;
  ui.draw_shadow(rect, color_fade(theme.focus_glow, amount), Radii{radius, radius, radius, radius}, Vec2{0, 0},
                 theme.focus_glow_blur);
  const float rg = radius + g;
  ui.draw_rect_stroke(rect.shrink(-g), 0, Radii{rg, rg, rg, rg}, color_fade(theme.focus_ring, amount),
                      theme.focus_ring_width);
}

Rect last_rect(const StyleCtx& style, const UiContext& ui) {
  if (auto item = ui.last_item()) return *item;
  return style.last_rect();
}

uint64_t kind_state_id(UiContext& ui, uint64_t id, StateKind kind) {
  ui.push_id(id);
  const uint64_t state = ui.make_id_u64(static_cast<uint64_t>(kind));
  ui.pop_id();
  return state;
}

std::pair<Color, Color> variant_colors(const Theme& t, Variant variant) {
  switch (variant) {
    case Variant::Default: return {t.base_300, t.base_content};
    case Variant::Neutral: return {t.neutral, t.neutral_content};
    case Variant::Secondary: return {t.secondary, t.secondary_content};
    case Variant::Accent: return {t.accent, t.accent_content};
    case Variant::Info: return {t.info, t.info_content};
    case Variant::Success: return {t.success, t.success_content};
    case Variant::Warning: return {t.warning, t.warning_content};
    case Variant::Error: return {t.error, t.error_content};
    default: return {t.primary, t.primary_content};
  }
}

}  // namespace quarlo::ui
