// Interaction, focus and overlays, all by element id. `hot` lives for one frame, `active` from the
// press to the release (or a cancel), `focus` until changed. Focus stops and overlay rects are built
// during a frame and used in the next: Tab moves through last frame's stops, and last frame's overlays
// block the pointer. Overlays block by opening order, so a frame must open them in the same order as
// the frame before for the blocking to fit. Keys follow the same layers: an overlay that holds them (a
// modal) keeps them from every layer beneath it, and Escape goes to the topmost overlay that takes keys.
#include "quarlo/ui_core/ui_context.h"

#include <optional>

#include "quarlo/core/check.h"

namespace quarlo::ui {

Interaction UiContext::interact(uint64_t id, const Rect& rect) {
  Interaction out;
  const bool inside = pointer_reaches(rect);
  out.hovered = inside && (active == 0 || active == id);
  if (out.hovered) hot = id;
  if (out.hovered && pointer.pressed && active == 0) {
    active = id;
    out.pressed = true;
  }
  if (active == id) {
    active_called = id;
    out.held = pointer.down;
    out.drag = {pointer.pos.x - pointer.press_pos.x, pointer.pos.y - pointer.press_pos.y};
    out.dragged = out.held && (out.drag.x != 0 || out.drag.y != 0);
    if (pointer.released) {
      out.released = true;
      out.clicked = inside;
      active = 0;
    }
  }
  out.focused = focus == id && keys_reach();
  return out;
}

void UiContext::add_focus_stop(uint64_t id) {
  focus_order.push_back(id);
  focus_layers.push_back(layer());
}

void UiContext::set_focus(uint64_t id) {
  if (id == focus) return;
  focus = id;
  repaint = true;
}

// Only the stops keys reach count: with a modal open, Tab cycles through the modal's own.
void UiContext::focus_step(int32_t direction) {
  if (direction == 0) return;
  const uint64_t floor = key_floor();
  auto reached = [&](size_t i) { return i >= prev_focus_layers.size() || prev_focus_layers[i] >= floor; };
  std::optional<size_t> first, last, at;
  for (size_t i = 0; i < prev_focus_order.size(); ++i) {
    if (!reached(i)) continue;
    if (!first) first = i;
    last = i;
    if (!at && prev_focus_order[i] == focus) at = i;
  }
  if (!first) return;
  size_t target = direction < 0 ? *last : *first;  // with the focus on none of the stops
  if (at) {
    // The next (or previous) reached stop, wrapping around.
    const size_t n = prev_focus_order.size();
    for (size_t step = 1; step <= n; ++step) {
      const size_t i = direction > 0 ? (*at + step) % n : (*at + n - step) % n;
      if (reached(i)) {
        target = i;
        break;
      }
    }
  }
  set_focus(prev_focus_order[target]);
}

// An overlay is drawn above everything, whole, wherever it was opened: what is inside it is clipped by
// nothing it was opened in (a scroll's viewport, a box that clips), so the clip stack starts over at
// the screen until it ends. Its own scissors clip within it as anywhere.
void UiContext::overlay_begin(const Rect& rect) {
  open_overlays.push_back(overlay_rects.size());
  overlay_marks.push_back({overlay_list.commands.size(), lifted.size()});
  overlay_rects.push_back(rect);
  overlay_keys.push_back(OverlayKeys::None);
  overlay_depth += 1;
  clips.push_back(Rect{{0, 0}, screen});
}

void UiContext::overlay_end() {
  QUARLO_CHECK(overlay_depth > 0, "ui_core: overlay_end without overlay_begin");
  QUARLO_CHECK(clips.size() >= 2, "ui_core: scissor stack unbalanced");
  overlay_depth -= 1;
  open_overlays.pop_back();
  clips.pop_back();
  const OverlayMark mark = overlay_marks.back();
  overlay_marks.pop_back();
  if (overlay_depth == 0) return;
  // Opened inside another overlay: lifted above the rest of that overlay, below what was lifted
  // from inside this one (inserted after the mark meanwhile).
  std::vector<DrawCmd>& own = overlay_list.commands;
  const auto first = own.begin() + std::ptrdiff_t(std::min(mark.commands, own.size()));
  lifted.insert(lifted.begin() + std::ptrdiff_t(std::min(mark.lifted, lifted.size())), first, own.end());
  own.erase(first, own.end());
}

// An element of the base layer is blocked by every overlay of last frame; one inside overlay k only
// by the overlays opened after it.
bool UiContext::pointer_covered(Vec2 point) const {
  return covered_from(open_overlays.empty() ? 0 : open_overlays.back() + 1, point);
}

bool UiContext::pointer_reaches(const Rect& rect) const {
  return rect.intersect(clip_rect()).contains(pointer.pos) && !pointer_covered(pointer.pos);
}

bool UiContext::covered_from(size_t first, Vec2 point) const {
  for (size_t i = first; i < prev_overlay_rects.size(); ++i) {
    if (prev_overlay_rects[i].contains(point)) return true;
  }
  return false;
}

void UiContext::claim_keys(OverlayKeys keys) {
  QUARLO_CHECK(!open_overlays.empty(), "ui_core: claim_keys outside an overlay");
  overlay_keys[open_overlays.back()] = keys;
}

namespace {

uint64_t floor_of(const std::vector<OverlayKeys>& keys) {
  for (size_t i = keys.size(); i > 0; --i) {
    if (keys[i - 1] == OverlayKeys::Hold) return i;
  }
  return 0;
}

}  // namespace

uint64_t UiContext::key_floor() const { return floor_of(prev_overlay_keys); }

uint64_t UiContext::frame_key_floor() const { return floor_of(overlay_keys); }

bool UiContext::keys_on_top(size_t index) const {
  for (size_t i = index + 1; i < prev_overlay_keys.size(); ++i) {
    if (prev_overlay_keys[i] != OverlayKeys::None) return false;
  }
  return true;
}

bool UiContext::focus_above(uint64_t layer) const {
  for (size_t i = 0; i < prev_focus_order.size() && i < prev_focus_layers.size(); ++i) {
    if (prev_focus_order[i] == focus && prev_focus_layers[i] > layer) return true;
  }
  return false;
}

void UiContext::set_last_rect(const Rect& rect) {
  last_rect = rect;
  last_rect_frame = frame;
}

std::optional<Rect> UiContext::last_item() const {
  if (frame != 0 && last_rect_frame == frame) return last_rect;
  return std::nullopt;
}

TextInputState UiContext::text_input_state() const { return {focus != 0 && focus == text_box_id, text_box_rect}; }

}  // namespace quarlo::ui
