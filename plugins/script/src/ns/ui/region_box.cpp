// region_box.cpp: the region box. Content declared after an overlay in the same frame (a hud after a
// modal) would otherwise be drawn beneath it, so the box opens an overlay layer of its own. What is
// drawn on top takes the click: the layer's rect becomes the bounds of the content placed in it, so in
// the next frame the overlay beneath (a modal's scrim) does not take a press there.
#include "ns/ui/region_box.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "ns/ui/ui_state.h"

namespace quarlo::script {

RegionBox open_region_box(UiState& ui, size_t region, float margin) {
  ui::UiContext& ctx = *ui.ui;
  RegionBox out;
  if (ctx.open_overlays.empty() && !ctx.overlay_rects.empty()) {
    out.layer = ctx.overlay_rects.size();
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
  out.first_node = ui.style.state().nodes.size();
  return out;
}

void close_region_box(UiState& ui, const RegionBox& box) {
  if (box.overlay) {
    // Every element declared in the box, where this frame drew it (last frame's placement).
    const std::vector<ui::FlexNode>& nodes = ui.style.state().nodes;
    std::optional<ui::Rect> bounds;
    for (size_t i = box.first_node; i < nodes.size(); ++i) {
      const ui::Rect& r = nodes[i].rect;
      if (!(r.width() > 0 && r.height() > 0)) continue;
      bounds = bounds ? ui::Rect{{std::min(bounds->min.x, r.min.x), std::min(bounds->min.y, r.min.y)},
                                 {std::max(bounds->max.x, r.max.x), std::max(bounds->max.y, r.max.y)}}
                      : r;
    }
    ui.ui->overlay_rects[box.layer] = bounds.value_or(ui::Rect{});
  }
  close_box(ui, box.box);
  if (box.overlay) ui.ui->overlay_end();
}

}  // namespace quarlo::script
