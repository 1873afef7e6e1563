// Text items: measured with the context's measurer in the resolved font and size (once per style
// frame for each text, font and size), sized to the text (an unset size hugs it), and drawn at the
// content corner; never aligned inside a wider rect.
#include "flex/declare.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

// The text's hugging size and its measured content size, written over a style the props were applied to.
Vec2 hug_and_measure(StyleState& s, UiContext& ui, std::string_view text, FlexStyle& style) {
  if (style.width.kind == SizeKind::Auto) style.width = {0, SizeKind::Hug};
  if (style.height.kind == SizeKind::Auto) style.height = {0, SizeKind::Hug};
  return s.text_sizes.measure(*ui.text_measure, style.font, text, style.text_size);
}

void draw_text_item(UiContext& ui, const FlexStyle& style, const Rect& rect, std::string_view text) {
  draw_box(ui, style, rect);
  ui.draw_text({rect.min.x + style.pad.left, rect.min.y + style.pad.top}, text, style.text_color, style.font,
               style.text_size);
}

// Outside a flex container: a plain ui-core rect of the padded text size.
Rect plain_text(StyleState& s, UiContext& ui, std::string_view text, const StyleTokens& tokens,
                const StyleProps& props) {
  FlexStyle style;
  cached_style(s, tokens, props, style);
  const Vec2 size = hug_and_measure(s, ui, text, style);
  const Rect rect = ui.allocate_rect({size.x + style.pad.left + style.pad.right, size.y + style.pad.top + style.pad.bottom});
  draw_text_item(ui, style, rect, text);
  return rect;
}

}  // namespace

void StyleCtx::text(UiContext& ui, std::string_view text, const StyleTokens& tokens, const StyleProps& props) {
  StyleState& s = *state_;
  StateHold hold(s);
  QUARLO_CHECK(s.in_frame, "ui_style: text outside begin_frame/end_frame");
  const std::optional<int32_t> parent = current_flex_node(s, ui);
  if (!parent) {
    s.last_rect = plain_text(s, ui, text, tokens, props);
    return;
  }
  const int32_t index = declare_anonymous(s, ui, *parent, token_style(s, tokens), [&](FlexStyle& style) {
    apply_props(style, props);
    return hug_and_measure(s, ui, text, style);
  });
  const FlexNode& node = s.nodes[size_t(index)];  // drawing adds no node, so the reference stays good
  draw_text_item(ui, node.style, node.rect, text);
}

}  // namespace quarlo::ui
