// ui_frames.h: one ui frame with a style frame inside it and pointer/key records, for the component tests.
#pragma once

#include <functional>
#include <vector>

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui::test {

inline constexpr Vec2 kScreen{800, 600};
inline constexpr float kDt = 0.016f;

template <typename Body>
void frame(UiContext& ui, StyleCtx& style, Body&& body) {
  ui.begin_frame(kDt, kScreen);
  style.begin_frame(ui);
  body();
  style.end_frame(ui);
  ui.end_frame();
}

// A frame whose body runs in a plain 300-wide column at the origin.
template <typename Body>
void column_frame(UiContext& ui, StyleCtx& style, Body&& body) {
  frame(ui, style, [&] {
    ui.push_layout(Rect{{0, 0}, {300, 600}}, 0);
    body();
    ui.pop_layout();
  });
}

// The finished frame's commands that match.
inline std::vector<DrawCmd> commands_where(const UiContext& ui, const std::function<bool(const DrawCmd&)>& keep) {
  std::vector<DrawCmd> out;
  for (const DrawCmd& c : ui.base_list.commands)
    if (keep(c)) out.push_back(c);
  return out;
}

inline std::vector<DrawCmd> commands_of(const UiContext& ui, DrawTag tag) {
  return commands_where(ui, [tag](const DrawCmd& c) { return c.tag == tag; });
}

inline void pointer(UiContext& ui, Vec2 pos, PointerPhase phase) {
  UiPointerEvent e;
  e.phase = phase;
  e.button = 1;
  e.pos = pos;
  ui.push_pointer(e);
}

inline void key(UiContext& ui, uint16_t code, bool repeat = false) {
  UiKeyEvent e;
  e.code = code;
  e.pressed = true;
  e.repeat = repeat;
  ui.push_key(e);
}

}  // namespace quarlo::ui::test
