// window_capture.h: what a running game's window shows on the test's X server, read back through
// XGetImage, for a run whose moment of interest no frame number can name; and the keyboard focus taken
// away from it, as a user who switches to another window does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quarlo/testing/png.h"

namespace quarlo::player::testing {

// The contents of the viewable top-level window of `width` x `height` on `display` as RGBA (alpha 255),
// or none when there is no such window yet or it cannot be read.
std::optional<quarlo::testing::Png> capture_window(const std::string& display, uint32_t width, uint32_t height);

// Gives the keyboard focus to every viewable top-level window on `display`, then to a window of its
// own, which it then closes, so that no window has the focus after it. False when the display cannot
// be opened or shows no window.
bool take_focus_away(const std::string& display);

}  // namespace quarlo::player::testing
