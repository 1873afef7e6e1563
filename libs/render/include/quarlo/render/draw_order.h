// draw_order.h: the drawing order of a frame's 2D commands (layer, then push order) and its batch runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/render/handles.h"

namespace quarlo::render {

struct RenderFrame;

enum class DrawKind : uint8_t { UiShadow = 0, UiQuad = 1, Sprite = 2 };

// One entry of the ordered list.
struct DrawRef {
  uint32_t index = 0;
  DrawKind kind = DrawKind::Sprite;
  friend bool operator==(const DrawRef&, const DrawRef&) = default;
};

// What two neighbours must share to be drawn together: pipeline (kind, additive), texture, scissor.
// UI commands carry texture (0, 0) and additive 0.
struct BatchState {
  TextureHandle texture;
  uint16_t clip = 0;
  DrawKind kind = DrawKind::Sprite;
  uint8_t additive = 0;
  friend bool operator==(const BatchState&, const BatchState&) = default;
};

// Positions start .. end - 1 of the ordered list, drawn with one state.
struct DrawRun {
  uint32_t start = 0;
  uint32_t end = 0;
  BatchState state;
};

// A stretch of one command list drawn in list order: entries first .. end - 1 of the list of `kind`.
struct DrawSpan {
  uint32_t first = 0;
  uint32_t end = 0;
  DrawKind kind = DrawKind::Sprite;
  friend bool operator==(const DrawSpan&, const DrawSpan&) = default;
};

// Every UI shadow, UI rectangle and sprite exactly once: lower layer first, then push order; fully
// equal keys keep shadows, rectangles, sprites, each in list order.
std::vector<DrawRef> order_draws(const RenderFrame& frame);
// The order of order_draws as maximal stretches of consecutive entries of one list. A frame whose
// commands, taken in push order, never go down a layer (one layer, or layers pushed bottom up) is in
// drawing order already and is read once without sorting; any other frame is ordered by order_draws.
std::vector<DrawSpan> order_spans(const RenderFrame& frame);
BatchState batch_state(const RenderFrame& frame, uint32_t index, DrawKind kind);
// Merges neighbours of the ordered list with equal states; never reorders.
std::vector<DrawRun> batch_draws(const RenderFrame& frame, std::span<const DrawRef> ordered);

}  // namespace quarlo::render
