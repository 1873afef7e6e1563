// ui_records.h: small builders of the input records and frames the ui-core tests feed a context.
#pragma once

#include <cstdint>

#include "quarlo/ui_core/ui_context.h"

namespace quarlo::ui::test {

inline constexpr Vec2 kScreen{800, 600};

inline UiPointerEvent mouse(PointerPhase phase, float x, float y, uint8_t button = 1) {
  return UiPointerEvent{0, false, phase, button, {x, y}, {}};
}

inline UiPointerEvent touch(uint64_t id, PointerPhase phase, float x, float y) {
  return UiPointerEvent{id, true, phase, 1, {x, y}, {}};
}

inline UiKeyEvent key(uint16_t code, uint8_t mods = 0, uint32_t text = 0) {
  return UiKeyEvent{code, text, mods, true, false};
}

// One whole frame around `body`.
template <typename Body>
const DrawList& run_frame(UiContext& ui, Body&& body) {
  ui.begin_frame(1.0f / 60, kScreen);
  body();
  return ui.end_frame();
}

inline void empty_frame(UiContext& ui) {
  ui.begin_frame(1.0f / 60, kScreen);
  ui.end_frame();
}

}  // namespace quarlo::ui::test
