// motion.h: animated values moved toward their target at a fixed rate, the easing they are drawn with,
// and the colour blend of animated states.
#pragma once

#include "quarlo/ui_core/draw_list.h"

namespace quarlo::ui {

// The new raw value: `current` moved toward `target` by dt / duration (dt in seconds, capped at 1/30 s;
// duration in ms, 0 or less jumps), never past the target.
float motion_step(float current, float target, float dt, float duration);

// 1 - (1 - t)^3 with t clamped to 0..1.
float ease_out_cubic(float t);

// All four channels from a toward b by t (clamped to 0..1), rounded.
Color lerp_color(Color a, Color b, float t);

}  // namespace quarlo::ui
