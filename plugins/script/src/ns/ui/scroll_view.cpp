// scroll_view.cpp: the offset of a scrolled region after its frame: wheel, focus into view, limits.
#include "ns/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "ns/ui/ui_state.h"

namespace quarlo::script {
namespace {

constexpr float kWheelNotch = 40;  // px the content moves per wheel notch
constexpr float kRingRoom = 4;     // px a focus ring reaches outside its widget
constexpr float kBarWidth = 3, kBarInset = 2, kBarLeast = 16;  // px: the bar that shows there is more

// A thin bar at the viewport's right edge, as long and as far down as the part of the content shown.
void draw_scroll_bar(UiState& ui, const ui::Rect& vp, float content, float offset) {
  const float room = vp.height();
  const float length = std::max(room * room / content, std::min(kBarLeast, room));
  const float top = vp.min.y + (room - length) * (offset / std::max(content - room, 1.0f));
  const ui::Rect bar{{vp.max.x - kBarInset - kBarWidth, top}, {vp.max.x - kBarInset, top + length}};
  ui.ui->fill_rect(bar, ui::with_alpha(ui.theme().text_faint, 128), kBarWidth / 2);
}

}  // namespace

ScrollMemory load_scroll(const ui::WidgetState& w) {
  return {w.values[1], w.data.words[0], w.values[2], w.values[3], w.values[0]};
}

void store_scroll(ui::WidgetState& w, const ScrollMemory& m) {
  w.values[0] = m.content;
  w.values[1] = m.offset;
  w.data.words[0] = m.revealed;
  w.values[2] = m.top;
  w.values[3] = m.bottom;
}

float settle_scroll(UiState& ui, ui::WidgetState& state, const ScrollView& view) {
  ui::UiContext& ctx = *ui.ui;
  ScrollMemory memory = load_scroll(state);
  const ui::Rect& vp = view.viewport;
  float max = std::max(view.content - vp.height(), 0.0f);
  float old = memory.offset, s = old;
  float wheel = ctx.pointer.wheel.y;
  if (wheel != 0 && !ctx.wheel_used && vp.contains(ctx.pointer.pos)) {
    s -= kWheelNotch * wheel;
    ctx.wheel_used = true;
  }
  // A focused child is pulled into view; one in an overlay opened inside the region (a dropdown's list)
  // is drawn whole wherever it is and stays where it is.
  std::optional<ui::Rect> child = ui.focused_in_range(view.first_stop, ctx.overlay_depth);
  uint64_t id = ctx.focus;
  if (!child && view.reveal_id != 0) {
    child = view.reveal_rect;
    id = view.reveal_id;
  }
  if (child) {
    // In content coordinates (0 at the content's top), which the wheel does not change.
    float top = child->min.y - view.content_top, bottom = child->max.y - view.content_top;
    bool moved = memory.revealed != id || std::fabs(top - memory.top) >= 0.5f || std::fabs(bottom - memory.bottom) >= 0.5f;
    // What the pointer is on (a row half in view it hovers or presses, which may give it the focus)
    // stays where it is: nothing moves under the pointer.
    bool pointed = ctx.active != 0 || child->contains(ctx.pointer.pos);
    if (!pointed && (memory.revealed == 0 || moved)) {
      if (bottom - old > vp.height() - view.pad) {
        s = bottom - (vp.height() - view.pad);
      } else if (top - old < view.pad) {
        s = top - view.pad;
      }
    }
    // Before its content has a height the region cannot move yet: it tries again next frame.
    if (view.content > 0) {
      memory.revealed = id, memory.top = top, memory.bottom = bottom;
    } else {
      memory.revealed = 0;
    }
  } else {
    memory.revealed = 0, memory.top = memory.bottom = 0;
  }
  s = std::clamp(s, 0.0f, max);
  if (max > 0) {
    ui.scroll_areas.push_back(vp);
    draw_scroll_bar(ui, vp, view.content, s);
  }
  memory.offset = s;
  memory.content = view.content;
  store_scroll(state, memory);
  if (s != old) ctx.request_repaint();
  return s;
}

ScrolledBody open_scrolled_body(UiState& ui, uint64_t state, const ui::Rect& viewport, LayoutProps inner) {
  ui::UiContext& ctx = *ui.ui;
  ScrolledBody out;
  out.state = state;
  out.view.viewport = viewport;
  out.view.pad = kRingRoom;  // a focused child is pulled in far enough for its ring to show
  const ScrollMemory kept = load_scroll(ctx.widget_state(state));
  const float s = kept.offset;
  // The ring's room above and below too where no content lies past that edge (as last placed), so the
  // ring of a first or last row is whole; content scrolled past an edge is cut at the edge.
  const float above = s > 0 ? 0 : kRingRoom;
  const float below = kept.content - s > viewport.height() + 0.5f ? 0 : kRingRoom;
  ctx.push_scissor({{viewport.min.x - kRingRoom, viewport.min.y - above},
                    {viewport.max.x + kRingRoom, viewport.max.y + below}});
  ui::StyleProps moved;
  moved.margin = ui::Edges{0, -s, 0, s};
  out.box = open_box(ui, inner, false, {}, moved);
  out.view.first_stop = ui.element_count();
  return out;
}

void close_scrolled_body(UiState& ui, ScrolledBody& body) {
  close_box(ui, body.box);
  std::optional<ui::Rect> held = ui.style.rect_of(body.box.id);
  body.view.content = held ? held->height() : 0;
  body.view.content_top = held ? held->min.y : body.view.viewport.min.y;
  settle_scroll(ui, ui.ui->widget_state(body.state), body.view);
  ui.ui->pop_scissor();
}

}  // namespace quarlo::script
