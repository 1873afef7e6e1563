// motion.h: widgets' eased hover, press, focus and open values, the pressed shrink, and progress pacing.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

struct UiContext;

struct WidgetMotion {
  float hover = 0;
  float press = 0;
  float focus = 0;
};

// Raw values live in slots 0..2 of the id's widget state; eased values are returned. `instant` jumps to
// the targets (disabled or forced widgets). Asks for another frame while any value is still moving.
WidgetMotion widget_motion(UiContext& ui, const Theme& theme, uint64_t id, bool hovered, bool active,
                           bool focused, bool instant);

// Slot 3 holds the raw open value plus one (0: never set, so the first frame shows the final state).
float open_motion(UiContext& ui, const Theme& theme, uint64_t id, bool open);

// 1 - (1 - pressed_scale) * press.
float press_scale(const Theme& theme, float press);

// The rect scaled about its own centre.
Rect scale_rect(const Rect& rect, float factor);

// Seconds until a bar filling at `rate` per second moves its edge to the next whole unit of `width`;
// none when it cannot move.
std::optional<float> progress_next_move(float value, float rate, float width);

}  // namespace quarlo::ui
