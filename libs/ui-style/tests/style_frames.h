// style_frames.h: one ui frame with a style frame inside it, as the script UI runs them, for the tests.
#pragma once

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui::test {

inline constexpr Vec2 kScreen{800, 600};

template <typename Body>
void style_frame(UiContext& ui, StyleCtx& style, Body&& body) {
  ui.begin_frame(1.0f / 60, kScreen);
  style.begin_frame(ui);
  body();
  style.end_frame(ui);
  ui.end_frame();
}

// Whether closing the style frame asked for another frame (ui-core clears the flag as a frame begins).
template <typename Body>
bool style_frame_repaints(UiContext& ui, StyleCtx& style, Body&& body) {
  ui.begin_frame(1.0f / 60, kScreen);
  style.begin_frame(ui);
  body();
  ui.repaint = false;
  style.end_frame(ui);
  const bool repaint = ui.repaint;
  ui.end_frame();
  return repaint;
}

}  // namespace quarlo::ui::test
