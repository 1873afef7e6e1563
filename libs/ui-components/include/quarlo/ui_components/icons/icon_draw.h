// icon_draw.h: what widgets hand to icon drawing, the per-thread atlas bindings and the icon element.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

using IconId = uint32_t;  // 1-based number of a registry icon; 0 none

enum class IconKind : uint8_t {
  Script = 0,    // a cell of the script icon atlas
  Texture = 1,   // any texture rectangle
  Registry = 2,  // a cell of the path atlas
};

// The default draws nothing (a script icon of None).
struct IconSpec {
  IconKind kind = IconKind::Script;
  ScriptIcon icon = ScriptIcon::None;
  uint64_t texture = 0;  // kind 1
  Vec2 uv_min;           // kind 1
  Vec2 uv_max;
  float size = 0;   // read by `icon_widget` only; 0 or less means 16
  Color colour = 0; // read by `icon_widget` only; 0 means the theme's base_content
  IconId id = 0;    // kind 2
};

inline IconSpec script_icon(ScriptIcon icon) {
  IconSpec s;
  s.icon = icon;
  return s;
}

struct IconAtlasBinding {
  uint64_t texture = 0;
  float scale = 1;  // device pixels per UI unit, > 0
};

struct PathAtlasBinding {
  uint64_t texture = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t version = 0;  // the atlas version the texture holds
};

// Called by the script UI at every UI frame start, before the context's frame begins: empties the
// path atlas binding; binds the script atlas when `present` (a scale <= 0 or NaN counts as 1).
void set_icon_bindings(bool present, uint64_t texture, float scale);
std::optional<IconAtlasBinding> icon_atlas_binding();
// Nothing in the toolkit uploads the path atlas: a host that does binds it here after
// `set_icon_bindings` and before drawing, with the atlas version its texture holds.
void set_path_atlas_binding(const PathAtlasBinding& binding);
std::optional<PathAtlasBinding> path_atlas_binding();

// One textured square centred at (cx, cy), `size` UI units wide, turned by `rotation` radians. Atlas
// icons take the nearest pre-rendered cell within 15 % and are snapped to whole device pixels. Draws
// nothing when a binding, cell or entry is missing.
void draw_icon_rotated(UiContext& ui, const IconSpec& spec, Color colour, float cx, float cy, float size,
                       float rotation);
inline void draw_icon(UiContext& ui, const IconSpec& spec, Color colour, float cx, float cy, float size) {
  draw_icon_rotated(ui, spec, colour, cx, cy, size, 0);
}

// A free-standing icon in the current layout.
void icon_widget(StyleCtx& style, UiContext& ui, const IconSpec& spec);

}  // namespace quarlo::ui
