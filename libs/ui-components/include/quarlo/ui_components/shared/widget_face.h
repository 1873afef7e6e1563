// widget_face.h: the steps most widgets share: taking rect, id, input and motion, and a variant's face.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarlo/ui_components/shared/motion.h"
#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

struct WidgetStep {
  Rect rect;
  uint64_t id = 0;
  WidgetInput input;
  WidgetMotion motion;
};

// The rect of `size` from the layout (recorded as the last element rect), the id of `key`, the
// standard interaction step and the motion values (instant when disabled or forced). A width of 0
// takes what the layout gives, its content needing `min_width`, and never less than `least` however
// short of room its line is.
WidgetStep widget_step(UiContext& ui, const Theme& theme, std::string_view key, Vec2 size, bool disabled,
                       ForcedState state, float min_width = 0, float least = 0);
// The same steps over a rect the widget asked of its layout itself.
WidgetStep widget_step_at(UiContext& ui, const Theme& theme, std::string_view key, const Rect& rect, bool disabled,
                          ForcedState state);

inline Radii all_radii(float r) { return Radii{r, r, r, r}; }

inline Rect moved_down(Rect r, float d) {
  r.min.y += d;
  r.max.y += d;
  return r;
}

// The body of a variant-coloured control (disabled, ghost, outline or filled, the filled one over its
// elevation when `elevated`); returns the content colour to draw its label or icon in.
Color draw_variant_face(UiContext& ui, const Theme& theme, const Rect& face, float radius, Variant variant,
                        bool disabled, const WidgetMotion& motion, bool elevated);

}  // namespace quarlo::ui
