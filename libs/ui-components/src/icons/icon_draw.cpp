// icon_draw.cpp: placement of atlas icons on whole device pixels, and the two per-thread bindings.
#include "quarlo/ui_components/icons/icon_draw.h"

#include <cmath>

#include "quarlo/ui_components/icons/atlas.h"
#include "quarlo/ui_components/icons/path_atlas.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

// Written by `set_icon_bindings` at each UI frame start on the UI thread, read by `draw_icon_rotated`.
thread_local std::optional<IconAtlasBinding> g_icon_atlas;
thread_local std::optional<PathAtlasBinding> g_path_atlas;

}  // namespace

void set_icon_bindings(bool present, uint64_t texture, float scale) {
  g_path_atlas.reset();
  if (!present) {
    g_icon_atlas.reset();
    return;
  }
  g_icon_atlas = IconAtlasBinding{texture, scale > 0 ? scale : 1.0f};
}

std::optional<IconAtlasBinding> icon_atlas_binding() { return g_icon_atlas; }
std::optional<PathAtlasBinding> path_atlas_binding() { return g_path_atlas; }

void set_path_atlas_binding(const PathAtlasBinding& binding) { g_path_atlas = binding; }

void draw_icon_rotated(UiContext& ui, const IconSpec& spec, Color colour, float cx, float cy, float size,
                       float rotation) {
  if (spec.kind == IconKind::Texture) {
    const float h = size / 2;
    ui.draw_path(Rect{{cx - h, cy - h}, {cx + h, cy + h}}, spec.texture, spec.uv_min, spec.uv_max, colour,
                 rotation);
    return;
  }
  if (!g_icon_atlas) return;
  const float scale = g_icon_atlas->scale;
  const CellPick pick = pick_cell_size(size * scale);
  uint64_t texture = 0;
  Vec2 uv_min, uv_max;
  if (spec.kind == IconKind::Registry) {
    if (!g_path_atlas) return;
    const std::optional<PathAtlasEntry> e = path_atlas_lookup(spec.id, pick.cell);
    if (!e || e->version > g_path_atlas->version) return;  // the bound texture does not hold it yet
    const float w = float(g_path_atlas->width), h = float(g_path_atlas->height);
    uv_min = {float(e->x) / w, float(e->y) / h};
    uv_max = {float(e->x + pick.cell) / w, float(e->y + pick.cell) / h};
    texture = g_path_atlas->texture;
  } else {
    const std::optional<IconCell> cell = script_icon_cell(spec.icon, pick.cell);
    if (!cell) return;
    uv_min = cell->uv_min;
    uv_max = cell->uv_max;
    texture = g_icon_atlas->texture;
  }
  const float t = pick.drawn / scale;
  const float x0 = std::round((cx - t * 0.5f) * scale) / scale;
  const float y0 = std::round((cy - t * 0.5f) * scale) / scale;
  ui.draw_path(Rect{{x0, y0}, {x0 + t, y0 + t}}, texture, uv_min, uv_max, colour, rotation);
}

void icon_widget(StyleCtx& style, UiContext& ui, const IconSpec& spec) {
  const Color colour = spec.colour != 0 ? spec.colour : style.theme().base_content;
  const float s = spec.size > 0 ? spec.size : 16;
  const Rect r = ui.allocate_rect({s, s});
  draw_icon(ui, spec, colour, (r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2, s);
}

}  // namespace quarlo::ui
