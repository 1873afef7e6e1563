// text_box.h: quarlo.ui.input, a one-line text box over a bound string, and the box it draws.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ns/ui/ui.h"
#include "quarlo/ui_core/geometry.h"

namespace quarlo::script {

class UiState;

inline constexpr size_t kMaxTextBoxBytes = 1024;

struct TextBoxResult {
  std::array<uint8_t, kMaxTextBoxBytes> buffer;  // the text after editing: its first `len` bytes
  uint64_t len = 0;
  uint64_t id = 0;  // the field's toolkit id
  ui::Rect rect;    // the 44 px field
  bool edited = false;     // the user inserted or deleted something this frame
  bool submitted = false;  // Enter or keypad Enter went down while it had focus

  std::string_view text() const { return {reinterpret_cast<const char*>(buffer.data()), size_t(len)}; }
};

// Draws the caption (when given), the field with `start` cut to `max_len` bytes (whole characters), its
// placeholder, counter and outline, and edits it unless disabled.
void text_box(UiState& ui, std::optional<std::string_view> caption, std::string_view placeholder, size_t max_len,
              std::string_view start, bool disabled, TextBoxResult& out);

// The body of quarlo.ui.input (t, field, props): true the frame Enter is pressed in the focused box.
ArgResult<int> input_body(const UiBodyData& data, lua_State* L, const UiHandles& h, const CallArgs& args);

}  // namespace quarlo::script
