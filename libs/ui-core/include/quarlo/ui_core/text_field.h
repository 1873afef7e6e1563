// text_field.h: the core's single-line text field over a caller-owned, fixed-capacity UTF-8 buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quarlo::ui {

struct UiContext;

struct TextFieldResult {
  bool changed = false;    // a deletion or an insertion happened
  bool submitted = false;  // Enter or keypad Enter went down while focused
};

// Edits the first `len` bytes of `buffer` in place (its size is the capacity). `label` only names
// the field (its id is make_id(label) in the current scope); it is not drawn.
TextFieldResult text_field_widget(UiContext& ctx, std::string_view label, std::span<uint8_t> buffer, uint64_t& len);

}  // namespace quarlo::ui
