// settings_row.cpp: the settings row. The row's own look depends on whether its control is focused,
// which is known before the control is drawn: the control's id is the one it will hash inside the
// row box's id scope. How much room the control and the label get comes from the row's width in the
// last frame, as a grid's cells do; the row is measured at its own full width, so that it never keeps
// a width it was squeezed to. The label's item grows into whatever the row has over, which pushes
// the control to the row's end. Squeezed, the control gives up width while its own labels stay whole;
// past that, the label takes a line of its own above the control, which then takes the row's width,
// so neither is cut for the other. Only a label too wide for the row on its own line stays beside
// the control and is cut there, keeping its first few characters.
#include "ns/ui/settings_row.h"

#include <algorithm>
#include <optional>

#include "ns/ui/text.h"
#include "ns/ui/ui_state.h"

namespace quarlo::script {

namespace {

constexpr float kPadX = 12, kGap = 24;  // px
constexpr float kStackedGap = 12;       // px: between the label's line and the control's, and before what follows it
constexpr float kRowHeight = 56;        // px: a row with the label beside its control

}  // namespace

SettingsRow open_settings_row(UiState& ui, std::string_view label, std::string_view hint,
                              std::string_view control_id_text, const RowControl& control) {
  ui::UiContext& ctx = *ui.ui;
  ui::Theme theme = ui.theme();
  const uint64_t box_id = ctx.make_id("box");
  ctx.push_id(box_id);
  uint64_t control_id = ctx.make_id(control_id_text);
  ctx.pop_id();
  bool focused = control_id != 0 && ctx.focus == control_id;

  UiTextStyle label_style = make_ui_text_style(role_metrics(Role::Body), false);
  label_style.bold = true;
  UiTextStyle hint_style = make_ui_text_style(role_metrics(Role::Caption), false);
  float label_width = measure_ui_text(ctx, label_style, label);
  float hint_width = hint.empty() ? 0.0f : measure_ui_text(ctx, hint_style, hint);
  float block = std::max({label_width, hint_width, 1.0f});
  // The least the label keeps beside its control: its first few characters (and the hint's).
  float least = std::max(ui_text_lead(ctx, label_style, label), hint.empty() ? 0.0f : ui_text_lead(ctx, hint_style, hint));

  // Pads, the gap between the label and the control and the one before what follows the control.
  float fixed = 2 * kPadX + kGap + (control.trailing > 0 ? kGap + control.trailing : 0);
  float natural = fixed + block + control.width;
  SettingsRow out;
  out.control_width = control.width;
  std::optional<ui::Rect> last = ui.style.rect_of(box_id);
  float width = last ? last->width() : natural;
  float slack = ctx.fit_slack();
  float content = std::max(width - 2 * kPadX, 1.0f);
  float room = width - fixed;  // for the label and the control side by side
  if (control.width > 0 && width + slack < natural) {
    if (room + slack >= block + control.whole_width) {
      out.control_width = room - block;
    } else if (block > content + slack && room - control.whole_width + slack >= least) {
      out.control_width = control.whole_width;
      block = room - control.whole_width;
    } else {
      // Stacked: the label's line is the row's whole content; the control and what follows it wrap
      // under it and share the next line.
      out.stacked = true;
      float after = control.trailing > 0 ? kStackedGap + control.trailing : 0;
      out.control_width = std::min(control.width, std::max(content - after, control.min_width));
      block = content;
    }
  }

  LayoutProps layout = default_layout_props();
  layout.gap = out.stacked ? kStackedGap : kGap;
  layout.align = 1;  // center
  layout.wrap = out.stacked;
  ui::StyleProps style;
  style.fill_across = true;
  style.min_size = {natural, 0};  // measured at its own width, so it widens again when its column does
  style.pad = ui::Edges{kPadX, 6, kPadX, 6};
  if (!out.stacked) style.height = ui::SizeSpec{kRowHeight, ui::SizeKind::Px};
  style.radius = theme.radius(2);
  if (focused) style.fill = ui::with_alpha(theme.focus_fill, std::min<uint8_t>(ui::alpha_of(theme.focus_fill), 31));
  out.box = open_box(ui, layout, true, {}, style);

  float block_height = hint.empty() ? 24.0f : 36.0f;
  ui::Rect at = out.stacked ? ctx.allocate_rect({block, block_height}) : ctx.allocate_fill_rect(block, block_height, least);
  draw_fitted_ui_text(ctx, label_style, {at.min.x, at.min.y + 4}, label, at.width(), theme.base_content);
  if (!hint.empty()) draw_fitted_ui_text(ctx, hint_style, {at.min.x, at.min.y + 22}, hint, at.width(), theme.text_muted);
  return out;
}

}  // namespace quarlo::script
