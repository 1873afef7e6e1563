// The style frame. Opening it empties the frame's lists (keeping their storage); closing it lays out
// the declared tree and records every placement under its key with its root's position, so the next
// frame can hand out the same rect moved with the root. A placement that differs at all from the rect
// handed out asks for another frame; a still UI therefore stops asking once its rects are exact. One
// that moves an element declared with an estimate (new this frame) is a new layout: a caller that can
// declare the frame again before drawing it asks `new_layout`, and after that repeat `settling`.
// Records nobody declared for more than 240 frames are dropped on every 240th frame.
#include "flex/declare.h"
#include "quarlo/ui_style/flex_layout.h"
#include "quarlo/ui_style/memo.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

constexpr uint64_t kPlacedLifetime = 240;  // frames

}  // namespace

void StyleCtx::begin_frame(UiContext& ui) {
  StyleState& s = *state_;
  StateHold hold(s);
  QUARLO_CHECK(ui.in_frame, "ui_style: begin_frame outside a ui frame");
  QUARLO_CHECK(!s.in_frame, "ui_style: begin_frame inside an open style frame");
  s.in_frame = true;
  s.nodes.clear();
  s.open_containers.clear();
  s.text_sizes.next_generation();
  s.memo_marks.clear();
}

void StyleCtx::end_frame(UiContext& ui) {
  StyleState& s = *state_;
  StateHold hold(s);
  QUARLO_CHECK(s.in_frame, "ui_style: end_frame without begin_frame");
  QUARLO_CHECK(s.open_containers.empty(), "ui_style: unbalanced begin/end");
  QUARLO_CHECK(s.memo_marks.empty(), "ui_style: memo layout marks unbalanced");
  s.in_frame = false;
  lay_out(s);

  // Written in index order, so of two nodes with one key the later one's record stands. Each node's
  // slot is kept by its index: next frame's node at that index most likely has the same key.
  const uint64_t frame = ui.frame;
  bool changed = false;
  s.new_layout = false;
  s.settling = false;
  s.placed_slots.resize(s.nodes.size(), PlacedMap::kNoSlot);
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    const FlexNode& n = s.nodes[i];
    const Rect placed{n.pos, {n.pos.x + n.size.x, n.pos.y + n.size.y}};
    if (!(placed == n.rect)) {
      changed = true;
      if (n.estimated) s.new_layout = true;
      const PlacedRect* before = s.last_placement(int32_t(i), n.key);
      if (before == nullptr || !(before->rect == placed)) s.settling = true;
    }
    s.placed_slots[i] = s.placed.put(n.key, PlacedRect{placed, s.nodes[size_t(n.root)].pos, frame, n.content_size.x}, s.placed_slots[i]);
  }
  if (changed) ui.request_repaint();

  if (frame % kPlacedLifetime == 0) {
    s.placed.erase_older_than(frame, kPlacedLifetime);
    prune_memos(s, frame, kPlacedLifetime);
  }
}

}  // namespace quarlo::ui
