// tooltip.cpp: the tooltip's rest timer (slot 0 of its own state) and the bubble above (or below) its anchor.
#include "quarlo/ui_components/overlays/tooltip.h"

#include <algorithm>

#include "quarlo/ui_components/shared/protocol.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

std::optional<Rect> tooltip_widget(StyleCtx& style, UiContext& ui, std::string_view text, float delay) {
  const Rect anchor = last_rect(style, ui);
  const float wait = delay > 0 ? delay : 0.45f;
  float& rest = ui.widget_state(kind_state_id(ui, ui.make_id(text), StateKind::Tooltip)).data.slots[0];
  // Only where the pointer reaches the anchor: not on a part scrolled out of its viewport, nor under
  // an overlay drawn over it (a modal opened since).
  if (!ui.pointer_reaches(anchor)) {
    rest = 0;
    return std::nullopt;
  }
  rest += ui.dt;
  if (rest < wait) {
    ui.request_repaint();
    return std::nullopt;
  }
  const Theme t = style.theme();
  const float size = t.type_size(1);
  const Vec2 m = ui.text_measure->measure(t.body_font, text, size);
  const float w = m.x + 16;
  const float h = m.y + 8;
  const float x = std::clamp((anchor.min.x + anchor.max.x) / 2 - w / 2, 0.0f, std::max(ui.screen.x - w, 0.0f));
  float y = anchor.min.y - h - 6;
  if (y < 0) y = anchor.max.y + 6;
  const Rect bubble{{x, y}, {x + w, y + h}};
  ui.fill_rect(bubble, t.neutral, t.radius(2));
  ui.draw_text({x + 8, y + 4}, text, t.neutral_content, t.body_font, size);
  return bubble;
}

}  // namespace quarlo::ui
