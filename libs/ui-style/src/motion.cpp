// Frame-driven motion: a value crosses 0..1 in `duration` ms of frames, however long each frame was up
// to 1/30 s, so a stalled frame never makes an animation jump.
#include "quarlo/ui_style/motion.h"

#include <cmath>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

float motion_step(float current, float target, float dt, float duration) {
  if (duration <= 0) return target;
  const float step = min_number(max_number(dt, 0.0f), 1.0f / 30.0f) * 1000.0f / duration;
  if (step >= std::fabs(target - current)) return target;
  return target > current ? current + step : current - step;
}

float ease_out_cubic(float t) {
  const float u = 1.0f - min_number(max_number(t, 0.0f), 1.0f);
  return 1.0f - u * u * u;
}

}  // namespace quarlo::ui
