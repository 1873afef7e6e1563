// Colour blends over packed colours. Each blend works channel by channel in f32 and then either rounds
// (halves away from zero) or truncates, as its comment says; results are clamped to a byte.
#include <cmath>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/motion.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {
namespace {

float channel(Color c, int i) { return float((c >> (8 * i)) & 0xFFu); }

uint32_t to_byte(float v) { return uint32_t(min_number(max_number(v, 0.0f), 255.0f)); }

Color with_channel(Color c, int i, uint32_t byte) { return (c & ~(0xFFu << (8 * i))) | (byte << (8 * i)); }

float unit_clamp(float t) { return min_number(max_number(t, 0.0f), 1.0f); }

}  // namespace

Color shade_color(Color c, Color target, float t) {
  Color out = c;
  for (int i = 0; i < 3; ++i) out = with_channel(out, i, to_byte(channel(c, i) + (channel(target, i) - channel(c, i)) * t));
  return out;
}

Color with_alpha(Color c, uint8_t alpha) { return with_channel(c, 3, alpha); }

Color color_fade(Color c, float opacity) {
  return with_channel(c, 3, to_byte(std::round(channel(c, 3) * unit_clamp(opacity))));
}

Color mix_color(Color top, Color base) {
  const float a = channel(top, 3) / 255.0f;
  Color out = base;
  for (int i = 0; i < 3; ++i) {
    out = with_channel(out, i, to_byte(std::round(channel(top, i) * a + channel(base, i) * (1 - a))));
  }
  return out;
}

Color lerp_color(Color a, Color b, float t) {
  t = unit_clamp(t);
  Color out = a;
  for (int i = 0; i < 4; ++i) out = with_channel(out, i, to_byte(std::round(channel(a, i) + (channel(b, i) - channel(a, i)) * t)));
  return out;
}

}  // namespace quarlo::ui
