// theme.h: the theme record every widget reads its look from, its two token sets and the colour blends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quarlo/ui_core/draw_list.h"

namespace quarlo::ui {

// Written #RRGGBBAA (red first, as colours are shown) and packed with red in the lowest byte.
constexpr Color rgba(uint32_t rrggbbaa) {
  return (rrggbbaa >> 24) | ((rrggbbaa >> 8) & 0xFF00u) | ((rrggbbaa << 8) & 0xFF0000u) | (rrggbbaa << 24);
}

constexpr uint8_t alpha_of(Color c) { return uint8_t(c >> 24); }

struct ShadowLayer {
  float y = 0;     // downward offset
  float blur = 0;  // blur radius
  Color color = 0;

  // Drawn at all: some alpha, and either a blur or an offset.
  bool visible() const { return alpha_of(color) > 0 && (blur > 0 || y != 0); }
  friend bool operator==(const ShadowLayer&, const ShadowLayer&) = default;
};

// Two layers drawn in order: the dark set pairs a tight contact layer with a wide ambient one.
struct Elevation {
  std::array<ShadowLayer, 2> layers{};
  friend bool operator==(const Elevation&, const Elevation&) = default;
};

struct SurfaceStyle {
  std::optional<LinearPaint> sheen;  // gradient over the fill; none unless the theme draws sheens
  Color fill = 0;
  Color border = 0;
  float border_width = 0;
  Elevation elevation;
  uint8_t level = 0;  // the level asked for, 0..3
};

struct MotionTokens {
  float press = 80;    // ms
  float hover = 120;   // ms; focus highlights move at this rate too
  float panel = 200;   // ms
  float screen = 320;  // ms
};

// A value record: copied whole by every widget call, owning no heap data.
struct Theme {
  std::array<float, 8> type_sizes{};    // font sizes by index
  std::array<Elevation, 4> elevations{};  // shadow levels 0..3
  std::string_view name;                // a static text
  std::array<float, 6> radii{};         // 0 none, 1 sm, 2 md, 3 lg, 4 xl, 5 full
  Color focus_ring = 0;
  float focus_ring_width = 0;
  float focus_ring_offset = 0;  // gap between widget and outline
  Color focus_glow = 0;
  float focus_glow_blur = 0;
  Color focus_fill = 0;  // what a focused row blends toward
  MotionTokens motion;
  float pressed_scale = 1;  // scale of a fully pressed widget
  float rise = 0;           // distance a screen or panel rises while it fades in
  float unit = 4;           // what numeric style tokens multiply
  std::array<float, 9> spacing{};
  float border_width = 1;   // hairline
  float outline_width = 2;  // outline-variant controls
  uint32_t body_font = 0;   // interpreted by the text measurer and the painter
  uint32_t label_font = 0;  // button, menu and card titles
  Color primary = 0;
  Color primary_content = 0;
  Color secondary = 0;
  Color secondary_content = 0;
  Color accent = 0;
  Color accent_content = 0;
  Color neutral = 0;  // neutral variant and tooltips
  Color neutral_content = 0;
  Color base_100 = 0;  // darkest background
  Color base_200 = 0;  // raised background (text fields)
  Color base_300 = 0;  // default-variant fill, field borders
  Color base_content = 0;
  Color info = 0;
  Color info_content = 0;
  Color success = 0;
  Color success_content = 0;
  Color warning = 0;
  Color warning_content = 0;
  Color error = 0;
  Color error_content = 0;
  Color hud = 0;  // HUD readouts
  Color surface_0 = 0;  // translucent panel surfaces, quietest first
  Color surface_1 = 0;
  Color surface_2 = 0;
  Color surface_3 = 0;
  Color surface_top = 0;  // level 3
  Color border = 0;
  Color border_strong = 0;
  Color text_muted = 0;
  Color text_faint = 0;
  Color scrim = 0;  // under modals
  Color track = 0;  // slider track
  Color hover_tint = 0;  // hover fill of quiet widgets and rows
  Color press_tint = 0;
  Color sheen = 0;  // top sheen of level-0 surfaces
  float sheen_extent = 0;  // 0..1, where the sheen's gradient ends
  bool sheen_enabled = false;
  float label_tracking = 0;  // letter spacing of button labels, a fraction of the font size
  float surface_border_width = 1;
  float bevel_depth = 0;  // solid lip under filled buttons and focused menu rows; 0 none
  Color bevel_primary = 0;
  Color bevel_base = 0;
  float display_shadow_offset = 0;  // hard shadow under display text; 0 none
  Color display_shadow_color = 0;
  Color menu_row_fill = 0;
  Color menu_row_border = 0;
  Color menu_row_focus_text = 0;
  bool uppercase_labels = false;
  bool uppercase_headings = false;
  bool menu_focus_marker = false;  // a chevron marks the focused menu row
  bool dark = true;                // selects the hover and press shades

  // Each index must be inside its table; no caller in the toolkit passes another.
  float type_size(uint8_t index) const;  // index < 8
  float radius(uint8_t index) const;     // index < 6
  float space(uint8_t index) const;      // index < 9
  Elevation elevation(uint8_t level) const;  // level < 4
  SurfaceStyle surface_style(uint8_t level) const;  // level < 4
  LinearPaint sheen_gradient() const;
  Color hover_shade(Color c) const;
  Color press_shade(Color c) const;
};

// Built fresh on each call. The script offers the first as "slate".
Theme dark_tokens();
Theme arcade_tokens();

// Sets again, from the current value of `source` (one of the theme's own colour fields), the tokens
// its preset derives from that colour, each keeping its own alpha: primary gives the focus ring, glow
// and fill (and arcade's bevel lip, darker), primary_content arcade's focused row text, base_content
// slate's, surface_1 arcade's menu rows. A theme that overrides a colour calls it so that what
// follows the colour follows the override.
void derive_from(Theme& theme, const Color& source);

// Moves red, green and blue toward `target` by t, truncating; alpha stays c's.
Color shade_color(Color c, Color target, float t);
Color with_alpha(Color c, uint8_t alpha);
// Alpha times the opacity (clamped to 0..1), rounded.
Color color_fade(Color c, float opacity);
// `top` composited over `base`; the result keeps base's alpha.
Color mix_color(Color top, Color base);

}  // namespace quarlo::ui
