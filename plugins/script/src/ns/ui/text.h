// text.h: the script UI's typography: the eight type roles, text runs with letter tracking and digits
// in equal cells, upper-casing by role and theme, and quarlo.ui.text.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

struct lua_State;

namespace quarlo::ui {
struct UiContext;
}

namespace quarlo::script {

// ORDER: a role's index.
enum class Role : uint8_t { Hero = 0, Display, Title, Heading, Body, Label, Caption, Overline };
inline constexpr std::array<const char*, 8> kRoleNames = {"hero", "display", "title", "heading",
                                                          "body", "label",   "caption", "overline"};

struct RoleMetrics {
  float size = 0;         // px
  float line_height = 0;  // px
  float tracking = 0;     // em
  bool bold = false;
  bool upper = false;        // always upper case
  bool upper_theme = false;  // upper case when the theme's uppercase_labels is set
  bool display_offset = false;  // drawn over the theme's display shadow
};

// ORDER: Role.
inline constexpr std::array<RoleMetrics, 8> kRoleMetrics = {{
    {88, 88, -0.03f, true, false, true, true},
    {48, 52, -0.02f, true, false, true, true},
    {28, 36, -0.01f, true, false, true, false},
    {20, 28, 0, true, false, true, false},
    {16, 24, 0, false, false, false, false},
    {14, 20, 0, true, false, false, false},
    {13, 16, 0, false, false, false, false},
    {13, 16, 0.12f, true, true, false, false},
}};

inline const RoleMetrics& role_metrics(Role r) { return kRoleMetrics[static_cast<size_t>(r)]; }

struct UiTextStyle {
  float size = 16;     // px
  float tracking = 0;  // px added after every character but the last
  bool bold = false;
  bool numeric = false;  // ASCII digits in cells as wide as "0"
};

struct UiTextRun {
  size_t start = 0, end = 0;  // byte range of the text
  float x = 0;                // offset from the text's left edge
};

struct UiTextLayout {
  std::vector<UiTextRun> runs;
  float width = 0;
};

UiTextStyle make_ui_text_style(const RoleMetrics& role, bool numeric);
// The text as written, or upper-cased into `buffer` (and then a view of it).
std::string_view apply_text_case(const ui::Theme& theme, const RoleMetrics& role, std::string_view text,
                                 std::string& buffer);
UiTextLayout layout_ui_text(ui::UiContext& ui, const UiTextStyle& style, std::string_view text);
// Draws with the top-left at `pos`; the width drawn.
float draw_ui_text(ui::UiContext& ui, const UiTextStyle& style, ui::Vec2 pos, std::string_view text, ui::Color colour);
float measure_ui_text(ui::UiContext& ui, const UiTextStyle& style, std::string_view text);
// As draw_ui_text, the text cut at a character boundary and ended by an ellipsis when it is wider
// than `width` (nothing at all where not even the ellipsis fits).
float draw_fitted_ui_text(ui::UiContext& ui, const UiTextStyle& style, ui::Vec2 pos, std::string_view text, float width,
                          ui::Color colour);
// The least width a label keeps when something beside it wants its room: its first few characters and
// an ellipsis as draw_fitted_ui_text draws them, or the whole text when it is that short.
float ui_text_lead(ui::UiContext& ui, const UiTextStyle& style, std::string_view text);
// The width of the text's widest word, as drawn: what a wrapped text needs so that no word of it is
// broken.
float widest_ui_word(ui::UiContext& ui, const UiTextStyle& style, std::string_view text);

// Adds `text` to the quarlo.ui table at `table_index`.
void register_ui_text(lua_State* L, int table_index);

}  // namespace quarlo::script
