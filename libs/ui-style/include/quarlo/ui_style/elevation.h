// elevation.h: theme shadow levels drawn behind a rect, blended between levels, and whole surfaces.
#pragma once

#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

struct UiContext;

// Layer by layer; an invisible layer takes the other's geometry at alpha 0, so a shadow that fades in
// or out grows or shrinks in place instead of sliding in from the corner.
Elevation lerp_elevation(const Elevation& a, const Elevation& b, float t);

// One shadow command per visible layer, in order.
void draw_elevation(UiContext& ui, const Rect& rect, const Radii& radii, const Elevation& elevation);

// The surface's shadows, then one rounded rect with its sheen, fill and border.
void draw_surface(UiContext& ui, const Rect& rect, const Radii& radii, const SurfaceStyle& style);

}  // namespace quarlo::ui
