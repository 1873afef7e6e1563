// settings_row.cpp: the settings row. The row's own look depends on whether its control is focused,
// which is known before the control is drawn: the control's id is the one it will hash inside the
// row box's id scope.
#include "ns/ui/settings_row.h"

#include <algorithm>

#include "ns/ui/text.h"
#include "ns/ui/ui_state.h"

namespace quarlo::script {

OpenBox open_settings_row(UiState& ui, std::string_view label, std::string_view hint,
                          std::string_view control_id_text) {
  ui::UiContext& ctx = *ui.ui;
  ui::Theme theme = ui.theme();
  ctx.push_id(ctx.make_id("box"));
  uint64_t control = ctx.make_id(control_id_text);
  ctx.pop_id();
  bool focused = control != 0 && ctx.focus == control;

  LayoutProps layout = default_layout_props();
  layout.gap = 24;
  layout.align = 1;  // center
  ui::StyleProps style;
  style.fill_across = true;
  style.pad = ui::Edges{12, 6, 12, 6};
  style.height = ui::SizeSpec{56, ui::SizeKind::Px};
  style.radius = theme.radius(2);
  if (focused) style.fill = ui::with_alpha(theme.focus_fill, std::min<uint8_t>(ui::alpha_of(theme.focus_fill), 31));
  OpenBox box = open_box(ui, layout, true, {}, style);

  UiTextStyle label_style = make_ui_text_style(role_metrics(Role::Body), false);
  label_style.bold = true;
  UiTextStyle hint_style = make_ui_text_style(role_metrics(Role::Caption), false);
  float width = std::max({measure_ui_text(ctx, label_style, label),
                          hint.empty() ? 0.0f : measure_ui_text(ctx, hint_style, hint), 1.0f});
  ui::Rect block = ctx.allocate_rect({width, hint.empty() ? 24.0f : 36.0f});
  draw_ui_text(ctx, label_style, {block.min.x, block.min.y + 4}, label, theme.base_content);
  if (!hint.empty()) draw_ui_text(ctx, hint_style, {block.min.x, block.min.y + 22}, hint, theme.text_muted);
  ui.style.item(ctx, 0);
  return box;
}

}  // namespace quarlo::script
