// The layout and clip stacks. A plain entry stacks items top to bottom, left-aligned, each advancing
// its cursor by the item's height plus the gap; nothing stops items from running past the entry's
// rect. An entry that carries a host hands every request to it and moves no cursor.
#include "quarlo/ui_core/ui_context.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "quarlo/core/check.h"

namespace quarlo::ui {

void UiContext::push_layout(const Rect& rect, float gap) { layouts.push_back(LayoutEntry{rect, nullptr, 0, 0, gap}); }

void UiContext::push_layout_entry(LayoutEntry entry) { layouts.push_back(std::move(entry)); }

LayoutEntry UiContext::pop_layout() {
  QUARLO_CHECK(layouts.size() >= 2, "ui_core: pop_layout would remove the root layout");
  LayoutEntry top = std::move(layouts.back());
  layouts.pop_back();
  return top;
}

LayoutEntry& UiContext::current_layout() {
  QUARLO_CHECK(!layouts.empty(), "ui_core: layout stack empty");
  return layouts.back();
}

namespace {

// The host may push entries (moving the entry that holds it) or drop its own last handle while it runs.
template <class Ask>
Rect ask_host(std::shared_ptr<LayoutHost> host, bool& held, Ask&& ask) {
  QUARLO_CHECK(!held, "ui_core: layout host asked for a rect from inside its own allocate");
  held = true;
  Rect r = ask(*host);
  held = false;
  return r;
}

}  // namespace

Rect UiContext::allocate_rect(Vec2 size) {
  LayoutEntry& e = current_layout();
  if (e.host) {
    std::shared_ptr<LayoutHost> host = e.host;
    return ask_host(host, host->held_, [&](LayoutHost& h) { return h.allocate(*this, size); });
  }
  float width = e.rect.width();
  if (size.x > 0) width = std::min(size.x, width);
  const float height = size.y > 0 ? size.y : style.row_height;
  const float x0 = e.rect.min.x, y0 = e.rect.min.y + e.cursor;
  e.cursor += height + e.gap;
  return {{x0, y0}, {x0 + width, y0 + height}};
}

Rect UiContext::allocate_fill_rect(float min_width, float height, float least) {
  LayoutEntry& e = current_layout();
  if (!e.host) return allocate_rect({0, height});
  std::shared_ptr<LayoutHost> host = e.host;
  return ask_host(host, host->held_, [&](LayoutHost& h) { return h.allocate_fill(*this, min_width, height, least); });
}

Rect UiContext::allocate_text_rect(Vec2 size, float least) {
  LayoutEntry& e = current_layout();
  if (!e.host) return allocate_rect(size);
  std::shared_ptr<LayoutHost> host = e.host;
  return ask_host(host, host->held_, [&](LayoutHost& h) { return h.allocate_text(*this, size, least); });
}

void UiContext::add_space(float amount) { current_layout().cursor += amount; }

void UiContext::push_scissor(const Rect& rect) {
  const Rect r = rect.intersect(clip_rect());
  clips.push_back(r);
  DrawCmd cmd;
  cmd.tag = DrawTag::PushClip;
  cmd.clip = ClipCmd{r};
  current_draw_list().commands.push_back(cmd);
}

void UiContext::pop_scissor() {
  QUARLO_CHECK(clips.size() >= 2, "ui_core: pop_scissor without matching push");
  clips.pop_back();
  DrawCmd cmd;
  cmd.tag = DrawTag::PopClip;
  current_draw_list().commands.push_back(cmd);
}

const Rect& UiContext::clip_rect() const {
  QUARLO_CHECK(!clips.empty(), "ui_core: clip stack empty");
  return clips.back();
}

}  // namespace quarlo::ui
