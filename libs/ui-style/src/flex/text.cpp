// Text items: measured with the context's measurer in the resolved font and size, sized to the text
// (an unset size hugs it), and drawn at the content corner; never aligned inside a wider rect.
#include "flex/declare.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

void StyleCtx::text(UiContext& ui, std::string_view text, const StyleTokens& tokens, const StyleProps& props) {
  StyleState& s = *state_;
  StateHold hold(s);
  QUARLO_CHECK(s.in_frame, "ui_style: text outside begin_frame/end_frame");
  FlexStyle style = cached_style(s, tokens, props);
  if (style.width.kind == SizeKind::Auto) style.width = {0, SizeKind::Hug};
  if (style.height.kind == SizeKind::Auto) style.height = {0, SizeKind::Hug};
  const Vec2 size = ui.text_measure->measure(style.font, text, style.text_size);

  Rect rect;
  if (const std::optional<int32_t> parent = current_flex_node(s, ui)) {
    rect = declare_anonymous(s, ui, *parent, style, size);
  } else {
    rect = ui.allocate_rect({size.x + style.pad.left + style.pad.right, size.y + style.pad.top + style.pad.bottom});
  }
  draw_box(ui, style, rect);
  ui.draw_text({rect.min.x + style.pad.left, rect.min.y + style.pad.top}, text, style.text_color, style.font,
               style.text_size);
  s.last_rect = rect;
}

}  // namespace quarlo::ui
