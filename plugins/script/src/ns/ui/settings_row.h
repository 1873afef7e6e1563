// settings_row.h: the labelled row an input widget given a `label` draws its control into.
#pragma once

#include <string_view>

#include "ns/ui/layout.h"

namespace quarlo::script {

class UiState;

// What the row holds after its label: the control's own width, the least at which its own labels are
// still whole, the least it may be squeezed to, and what follows the control (the slider's value), all
// px. A width of 0 is never squeezed.
struct RowControl {
  float width = 0;
  float whole_width = 0;
  float min_width = 0;
  float trailing = 0;
};

struct SettingsRow {
  OpenBox box;
  float control_width = 0;  // what the control may take: its own width unless the row is too narrow
  bool stacked = false;     // the label is on a line of its own, the control under it
};

// Opens a 56 px row box with the label (and a muted hint line under it when `hint` is not empty) at
// its start, growing into the row's spare room, and returns the open box for the caller to draw its
// control into; the row is tinted while the control is focused. `control_id_text` is the text the
// control hashes for its toolkit id inside the row. The row fills its column: where the row it was
// last frame is too narrow, the control gives up width as long as its own labels stay whole. Where
// that is not enough, the label takes a line of its own and the control (and what follows it) the
// next, as wide as the row allows, never below the control's least; only a label wider than the whole
// row stays beside its control, cut with an ellipsis to what the control leaves (its first few
// characters at least). The caller closes the box with close_settings_row (the input widgets').
SettingsRow open_settings_row(UiState& ui, std::string_view label, std::string_view hint,
                              std::string_view control_id_text, const RowControl& control = {});

}  // namespace quarlo::script
