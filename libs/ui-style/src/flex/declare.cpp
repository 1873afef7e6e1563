// Declaration. Every element gets its rect the moment it is declared: where its key was placed last
// frame, shifted by however far its root container has moved since, or, the first time, an estimate
// from its fixed size (or its content) at the parent's cursor. The parent's cursor is the main-axis
// extent its children have used so far, one gap included, so estimates stack like the real layout.
#include "flex/declare.h"

#include "flex/axes.h"
#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

float estimate(const SizeSpec& spec, float box_extent, float content_extent) {
  if (spec.kind == SizeKind::Px) return spec.value;
  if (spec.kind == SizeKind::Fraction) return spec.value * box_extent;
  return content_extent;
}

}  // namespace

uint64_t child_key(uint64_t parent, int32_t n) {
  uint64_t h = parent ^ 0x9E3779B97F4A7C15ull ^ ((uint64_t(int64_t(n)) + 1) * 0xFF51AFD7ED558CCDull);
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h == 0 ? 1 : h;
}

const FlexStyle& token_style(StyleState& s, const StyleTokens& tokens) {
  const uint64_t h = (tokens.low * 0x9E3779B97F4A7C15ull) ^ (tokens.high * 0xC2B2AE3D27D4EB4Full);
  TokenStyleCache::Slot& slot = s.token_styles.slots[size_t(h >> 58) % TokenStyleCache::kSlots];
  if (!slot.used || slot.low != tokens.low || slot.high != tokens.high) {
    slot.style = resolve_tokens(s.theme, tokens);
    slot.low = tokens.low, slot.high = tokens.high, slot.used = true;
  }
  return slot.style;
}

void cached_style(StyleState& s, const StyleTokens& tokens, const StyleProps& props, FlexStyle& out) {
  out = token_style(s, tokens);
  apply_props(out, props);
}

Rect declare_rect(StyleState& s, UiContext& ui, int32_t index, int32_t parent, uint64_t key, const FlexStyle& style,
                  Vec2 content) {
  FlexNode& p = s.nodes[size_t(parent)];
  const Rect box = content_rect(p.rect, p.style.pad);
  const Axis a = main_axis(p.style);
  Rect r;
  const PlacedRect* last = s.last_placement(index, key);
  if (last != nullptr) {
    const Vec2 at = s.nodes[size_t(p.root)].rect.min;
    const Vec2 d{at.x - last->origin.x, at.y - last->origin.y};
    r = {{last->rect.min.x + d.x, last->rect.min.y + d.y}, {last->rect.max.x + d.x, last->rect.max.y + d.y}};
  } else {
    const float w = estimate(style.width, box.width(), content.x + style.pad.left + style.pad.right);
    const float h = estimate(style.height, box.height(), content.y + style.pad.top + style.pad.bottom);
    Vec2 corner = box.min;
    along(corner, a) = along(box.min, a) + p.cursor;
    r = {corner, {corner.x + w, corner.y + h}};
  }
  s.nodes[size_t(index)].estimated = last == nullptr;
  p.cursor = max_number(p.cursor, along(r.max, a) - along(box.min, a) + p.style.gap);
  LayoutEntry& top = ui.current_layout();
  if (top.host.get() == &s.host && int32_t(top.host_node) == parent) {
    top.cursor = max_number(top.cursor, r.max.y - top.rect.min.y);
  }
  return r;
}

void draw_box(UiContext& ui, const FlexStyle& style, const Rect& rect) {
  draw_elevation(ui, rect, style.radius, style.shadow);
  const float b = max_number(style.border_width, 0.0f);
  if (b > 0 || style.has_fill) {
    ui.draw_rect_stroke(rect, style.has_fill ? style.fill : 0, style.radius, b > 0 ? style.border_color : 0, b);
  }
}

}  // namespace quarlo::ui
