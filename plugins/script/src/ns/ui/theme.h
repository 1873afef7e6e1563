// theme.h: the script UI's themes: the two presets, theme files of the game, colour strings and the
// tone names that elements take as colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarlo/core/result.h"
#include "quarlo/ui_style/theme.h"

struct lua_State;

namespace quarlo::script {

// ORDER: the tone index of an element's `tone` prop.
inline constexpr std::array<const char*, 11> kToneNames = {"default", "muted",   "faint", "primary", "secondary", "accent",
                                                           "success", "warning", "error", "info",    "hud"};
enum ToneIndex : size_t { kToneDefault = 0, kToneMuted = 1 };

// ORDER: the settable colour slots of a theme file, as the unknown-slot message lists them.
inline constexpr std::array<const char*, 20> kThemeSlotNames = {
    "primary", "primary_content", "secondary", "secondary_content", "accent", "accent_content", "base_100",
    "base_200", "base_300", "base_content", "success", "warning", "error", "info", "surface_0", "surface_1",
    "surface_2", "surface_3", "text_muted", "text_faint"};

// "slate" and "arcade" exactly; any other name gives none.
std::optional<ui::Theme> theme_preset(std::string_view name);
// "#RRGGBB" or "#RRGGBBAA" packed with red in the lowest byte; none for anything else.
std::optional<ui::Color> parse_hex_color(std::string_view text);
std::optional<uint8_t> parse_hex_byte(std::string_view digits, size_t offset);
// The slot's colour in the theme, or null when the name is not a settable slot.
ui::Color* theme_color_slot(ui::Theme& theme, std::string_view slot);
// A theme file's text: a preset (`base`) with its `colors` overridden, all or nothing. `file` is
// used only in messages.
[[nodiscard]] Result<ui::Theme, std::string> parse_theme_json(std::string_view text, std::string_view file);
[[nodiscard]] inline Result<ui::Theme, std::string> load_theme_file(std::string_view file, std::string_view text) {
  return parse_theme_json(text, file);
}
std::string theme_read_error(std::string_view file, std::string_view reason);
// The tone's colour; an index past the table gives the default tone's.
ui::Color tone_color(const ui::Theme& theme, size_t tone);

// Adds `theme` to the quarlo.ui table at `table_index`.
void register_ui_theme(lua_State* L, int table_index);

}  // namespace quarlo::script
