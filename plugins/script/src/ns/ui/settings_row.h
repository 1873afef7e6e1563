// settings_row.h: the labelled row an input widget given a `label` draws its control into.
#pragma once

#include <string_view>

#include "ns/ui/layout.h"

namespace quarlo::script {

class UiState;

// Opens a 56 px row box with the label (and a muted hint line under it when `hint` is not empty) at
// its start and a growing spacer after them, and returns the open box for the caller to draw its
// control into; the row is tinted while the control is focused. `control_id_text` is the text the
// control hashes for its toolkit id inside the row. The caller closes the box with
// close_settings_row (the input widgets').
OpenBox open_settings_row(UiState& ui, std::string_view label, std::string_view hint,
                          std::string_view control_id_text);

}  // namespace quarlo::script
