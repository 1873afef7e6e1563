// paint.h: paints the UI toolkit's draw list into a frame record (UI quads, shadows, sprites, clips).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quarlo/render/render_frame.h"
#include "quarlo/text/text_quad.h"
#include "quarlo/ui_core/draw_list.h"

namespace quarlo::script {
struct FontState;
}

namespace quarlo::script::ui_paint {

// The UI units -> surface pixels mapping: p * scale + offset.
struct PaintView {
  float offset_x = 0, offset_y = 0;
  float scale = 1;
};

struct PaintCounts {
  uint64_t commands = 0;  // commands appended to the frame
  uint64_t glyphs = 0;    // glyph sprites appended for text commands
};

// UI commands take layers from this one upwards, above the game's own 2D drawing.
inline constexpr int16_t kUiBaseLayer = 1000;

// One paint's working state. Kept by its owner between paints only to reuse the clip stack's storage;
// `paint_draw_list` starts it anew every time.
struct Painter {
  render::RenderFrame* frame = nullptr;
  int16_t layer = 0;
  bool layer_overflow_logged = false;
  bool has_previous = false;
  uint64_t previous_texture = 0;
  uint16_t previous_clip = 0;
  std::vector<render::ClipRect> clips;  // every open clip level, so a pop returns to its enclosing clip
  std::vector<text::TextQuad> quads;    // one text command's glyph quads
  PaintCounts counts;
};

// A colour byte as 0..1.
float channel_to_unit(uint32_t c);
// max(v, 0) x s, a NaN v counting as 0: radii, border widths and blur at the UI scale.
float scaled_nonnegative(float v, float s);

// Round half away from zero.
float round_half_away(float v);

// Paints `list` into `frame` in list order, starting and ending unclipped. Text commands become glyph
// sprites over the font state's atlas; they draw nothing without fonts or before the atlas texture exists.
PaintCounts paint_draw_list(Painter& painter, render::RenderFrame& frame, const ui::DrawList& list, PaintView view,
                            FontState* fonts = nullptr);

}  // namespace quarlo::script::ui_paint
