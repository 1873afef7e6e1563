// ui_frames.h: one ui frame with a style frame inside it and pointer/key records, for the component tests.
#pragma once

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

inline void pointer(UiContext& ui, Vec2 pos, PointerPhase phase) {
  UiPointerEvent e;
  e.phase = phase;
  e.button = 1;
  e.pos = pos;
  ui.push_pointer(e);
}

inline void key(UiContext& ui, uint16_t code) {
  UiKeyEvent e;
  e.code = code;
  e.pressed = true;
  ui.push_key(e);
}

}  // namespace quarlo::ui::test
