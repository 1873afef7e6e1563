// region_box.cpp: the region box. Content declared after an overlay in the same frame (a hud after a
// sheet) would otherwise be drawn beneath it, so the box opens an overlay layer of its own that covers
// nothing and blocks nothing.
#include "ns/ui/region_box.h"

#include <algorithm>

#include "ns/ui/ui_state.h"

namespace quarlo::script {

RegionBox open_region_box(UiState& ui, size_t region, float margin) {
  ui::UiContext& ctx = *ui.ui;
  RegionBox out;
  if (ctx.open_overlays.empty() && !ctx.overlay_rects.empty()) {
    ctx.overlay_begin(ui::Rect{});
    out.overlay = true;
  }
  const std::array<float, 4>& insets = ui.insets;  // left, top, right, bottom
  LayoutProps layout = default_layout_props();
  layout.align = static_cast<uint8_t>(region % 3);
  layout.justify = static_cast<uint8_t>(region / 3);
  layout.inset = margin;
  layout.height = std::max(ctx.screen.y - 2 * margin - insets[1] - insets[3], 0.0f);
  layout.edge_insets = insets;
  out.box = open_box(ui, layout, false, {}, {});
  return out;
}

void close_region_box(UiState& ui, const RegionBox& box) {
  close_box(ui, box.box);
  if (box.overlay) ui.ui->overlay_end();
}

}  // namespace quarlo::script
