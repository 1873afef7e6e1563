// icons.cpp: icon names and icon props; the glyphs themselves come from the icon atlas.
#include "ns/ui/icons.h"

#include <fmt/format.h>

#include "quarlo/ui_components/icons/icon_draw.h"

namespace quarlo::script {

std::optional<Icon> icon_index(std::string_view name) {
  for (size_t i = 0; i < kIconNames.size(); ++i) {
    if (name == kIconNames[i]) return static_cast<Icon>(i);
  }
  return std::nullopt;
}

ArgResult<Icon> prop_icon(const Props& p, const char* field) {
  auto name = prop_string(p, field);
  if (!name) return err(name.error());
  if (!*name) return Icon::None;
  if (std::optional<Icon> icon = icon_index(**name)) return *icon;
  std::string list;
  for (const char* n : kIconNames) list += (list.empty() ? "" : ", ") + std::string(n);
  return err(props_error(p, fmt::format("field {}: unknown icon \"{}\" (icons: {})", field, **name, list)));
}

void draw_icon_at(ui::UiContext& ui, Icon icon, ui::Color colour, float cx, float cy, float size) {
  ui::draw_icon(ui, ui::script_icon(icon), colour, cx, cy, size);
}

}  // namespace quarlo::script
