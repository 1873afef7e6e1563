// path_icon.cpp: building a registry icon layer by layer.
#include "quarlo/ui_components/icons/path_icon.h"

#include <algorithm>

namespace quarlo::ui {

namespace {
constexpr float kIconTolerance = 0.02f;  // view-box units of a 24 x 24 box
}  // namespace

std::optional<PathError> add_icon_layer(PathIcon& icon, std::string_view path_data, LayerKind kind, float width) {
  auto commands = parse_path(path_data);
  if (!commands) return commands.error();
  std::vector<Polyline> lines = flatten_path(*commands, kIconTolerance);
  if (kind == LayerKind::Fill) {
    icon.fills.push_back(std::move(lines));
  } else {
    icon.strokes.push_back(PathStroke{std::move(lines), std::max(width, 0.0f)});
  }
  return std::nullopt;
}

Result<PathIcon, PathError> build_path_icon(const IconDef& def) {
  PathIcon icon;
  icon.view_box = def.view_box;
  for (const IconLayer& layer : def.layers)
    if (auto e = add_icon_layer(icon, layer.path_data, layer.kind, layer.width)) return err(*e);
  return icon;
}

}  // namespace quarlo::ui
