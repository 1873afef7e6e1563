// overlay_state.h: the widget state of a popover or modal, read as closed when it sat out a frame.
#pragma once

#include <cstdint>

#include "quarlo/ui_core/ui_context.h"

namespace quarlo::ui {

// An overlay whose caller stopped calling its begin (its screen went away) left "was open" words
// behind; read as they are, the next opening would skip its first-frame work (saving the focus). A
// state not asked for in the previous frame therefore comes back cleared.
inline WidgetState& overlay_state(UiContext& ui, uint64_t state_id) {
  const auto it = ui.widget_states.find(state_id);
  const bool stale = it != ui.widget_states.end() && it->second.frame + 1 < ui.frame;
  WidgetState& s = ui.widget_state(state_id);
  if (stale) s.data.words[0] = s.data.words[1] = 0;
  return s;
}

}  // namespace quarlo::ui
