// Text items: measured with the context's measurer in the resolved font and size, sized to the text
// (an unset size hugs it), and drawn at the content corner; never aligned inside a wider rect.
#include "flex/declare.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

void StyleCtx::text(UiContext& ui, std::string_view text, const StyleTokens& tokens, const StyleProps& props) {
  StyleState& s = *state_;
  StateHold hold(s);
  QUARLO_CHECK(s.in_frame, "ui_style: text outside begin_frame/end_frame");
  auto text_style = [&](FlexStyle& style) {
    cached_style(s, tokens, props, style);
    if (style.width.kind == SizeKind::Auto) style.width = {0, SizeKind::Hug};
    if (style.height.kind == SizeKind::Auto) style.height = {0, SizeKind::Hug};
    return ui.text_measure->measure(style.font, text, style.text_size);
  };

  FlexStyle own_style;  // outside a flex container; inside, the style is written into the node
  const FlexStyle* at = &own_style;
  Rect rect;
  if (const std::optional<int32_t> parent = current_flex_node(s, ui)) {
    const FlexNode& node = s.nodes[size_t(declare_anonymous(s, ui, *parent, text_style))];
    at = &node.style;  // drawing adds no node, so the reference stays good
    rect = node.rect;
  } else {
    const Vec2 size = text_style(own_style);
    const Edges& pad = own_style.pad;
    rect = ui.allocate_rect({size.x + pad.left + pad.right, size.y + pad.top + pad.bottom});
  }
  const FlexStyle& style = *at;
  draw_box(ui, style, rect);
  ui.draw_text({rect.min.x + style.pad.left, rect.min.y + style.pad.top}, text, style.text_color, style.font,
               style.text_size);
  s.last_rect = rect;
}

}  // namespace quarlo::ui
