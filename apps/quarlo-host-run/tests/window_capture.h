// window_capture.h: what a running game's window shows on the test's X server, read back through
// XGetImage, for a run whose moment of interest no frame number can name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quarlo/testing/png.h"

namespace quarlo::player::testing {

// The contents of the viewable top-level window of `width` x `height` on `display` as RGBA (alpha 255),
// or none when there is no such window yet or it cannot be read.
std::optional<quarlo::testing::Png> capture_window(const std::string& display, uint32_t width, uint32_t height);

}  // namespace quarlo::player::testing
