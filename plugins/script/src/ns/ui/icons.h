// icons.h: the 33 script icons by name, the icon props of quarlo.ui calls and drawing one icon.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ns/ui/props.h"
#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_core/draw_list.h"

namespace quarlo::ui {
struct UiContext;
}

namespace quarlo::script {

using Icon = ui::ScriptIcon;  // one byte; Icon::None (33) is no icon

// ORDER: the icon's index, as the atlas columns and the Teal declaration's Icon enum.
inline constexpr std::array<const char*, 33> kIconNames = {
    "chevron_up", "chevron_down", "chevron_left", "chevron_right", "plus", "minus", "x", "check",
    "arrow_up", "arrow_down", "arrow_left", "arrow_right", "dot", "square", "square_filled", "play",
    "chevrons_up", "sliders", "chart", "power", "star", "pause", "restart", "exit",
    "shield", "volume", "monitor", "gamepad", "target", "clock", "flame", "bolt", "enter"};

inline std::span<const char* const> icon_names() { return kIconNames; }
// Exact match, case and all.
std::optional<Icon> icon_index(std::string_view name);
// The prop as an icon; absent gives Icon::None, a name outside the set the unknown-icon error.
[[nodiscard]] ArgResult<Icon> prop_icon(const Props& p, const char* field);
// One icon centred on (cx, cy), `size` UI units; nothing visible while the icon atlas is not ready.
void draw_icon_at(ui::UiContext& ui, Icon icon, ui::Color colour, float cx, float cy, float size);

}  // namespace quarlo::script
