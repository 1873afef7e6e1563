// slider.h: a number on a horizontal track, set by dragging the thumb or by Left and Right.
#pragma once

#include <string_view>

#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

struct SliderOptions {
  float min = 0;
  float max = 0;
  float step = 0;
  float width = 0;  // 0 or less: the layout decides; 20 or less leaves no travel for the pointer
  ForcedState state = ForcedState::Auto;
  bool disabled = false;
};

struct SliderRange {
  float min = 0;
  float max = 0;  // never below min (unless min is not a number)
  float step = 1;
};

// An empty range (max and min 0) means 0..100; a step of 0 or less means 1; max is raised to min.
SliderRange slider_range(const SliderOptions& options);

// The nearest step from min (halves away from zero), kept inside min..max.
float snap_to_step(float v, float min, float max, float step);

// True when `value` differs from its value at entry (a NaN always counts as changed). A range whose
// min is not a number leaves the value as it is.
bool slider_widget(StyleCtx& style, UiContext& ui, std::string_view key, float& value, const SliderOptions& options);

}  // namespace quarlo::ui
