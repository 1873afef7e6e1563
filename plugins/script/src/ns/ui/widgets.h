// widgets.h: the quarlo.ui widget group (buttons, icon buttons, badges, chips, progress bars, keys,
// hints, list items, tabs, card buttons) and what its widgets share: the variant and size tables, the
// variant colour and the finishing step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

struct lua_State;

namespace quarlo::script {

// ORDER: a variant's index, as the toolkit's variants.
inline constexpr std::array<const char*, 11> kVariantNames = {
    "default", "neutral", "primary", "secondary", "accent", "info", "success", "warning", "error", "ghost", "outline"};
// ORDER: a size's index.
inline constexpr std::array<const char*, 4> kSizeNames = {"sm", "md", "lg", "xl"};

// The one theme colour the widgets drawn here use for a variant; an index above 10 is "outline".
ui::Color variant_color(const ui::Theme& theme, size_t variant);

// The finishing step of an interactive widget: its toolkit id (the label in the current id scope) and
// the rect the toolkit drew last; a focusable widget becomes a navigation stop.
struct ElementHit {
  uint64_t id = 0;
  ui::Rect rect;
};
ElementHit element_id(UiState& ui, std::string_view label, bool focusable, bool adjustable);

// The seconds until a bar of `width` x `height` px at `value` moving at `rate` per second next moves
// its fill edge a whole pixel; none when it will not move.
std::optional<float> progress_delay(float value, float rate, float width, float height);

// How a toolkit-backed widget ended: whether its component activated it, and its flags.
struct ButtonEnd {
  bool component = false;  // the component's own click, Enter or Space
  bool disabled = false;
  bool selected = false;
};
// The text a toolkit-backed widget's toolkit id is made from: its key when it has one, so a keyed
// widget keeps its focus and its press while its label changes; else its label.
inline std::string_view toolkit_id_text(std::string_view label, const std::optional<std::string>& key) {
  return key ? std::string_view(*key) : label;
}

// The end of a toolkit-backed widget (its toolkit id made from `toolkit_id_text`): the finishing
// step, activation (its component, or the confirm action on it; never when disabled), its tree node,
// the close; pushes the activation and returns 1.
int finish_button(UiState& ui, lua_State* L, std::string_view kind, std::string_view label,
                  const UiState::Opened& opened, const ButtonEnd& end, const std::optional<std::string>& key);

// The rest of the group, in registration order: key and hints (key_hints.cpp), then list_item, tab
// and card_btn (rows.cpp).
std::span<const UiFunction> key_hint_functions();
std::span<const UiFunction> row_functions();

// Adds the widget group to the quarlo.ui table at `table_index`.
void register_ui_widgets(lua_State* L, int table_index);

}  // namespace quarlo::script
