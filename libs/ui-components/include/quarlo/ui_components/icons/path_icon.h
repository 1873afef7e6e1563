// path_icon.h: a registry icon's definition (layers of path data) and the flattened icon built from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/ui_components/icons/flatten.h"
#include "quarlo/ui_components/icons/path.h"

namespace quarlo::ui {

enum class LayerKind : uint32_t { Stroke = 0, Fill = 1 };

struct IconLayer {
  LayerKind kind = LayerKind::Stroke;
  float width = 2;             // view-box units; 0 for fills
  std::string_view path_data;  // static text
};

struct ViewBox {
  float x = 0;
  float y = 0;
  float width = 24;
  float height = 24;
  friend bool operator==(const ViewBox&, const ViewBox&) = default;
};

struct IconDef {
  std::string_view name;
  std::string_view category;
  std::span<const IconLayer> layers;
  ViewBox view_box;
};

struct PathStroke {
  std::vector<Polyline> polylines;
  float width = 0;  // view-box units, at least 0
};

// Immutable once built; shared by every user of the registry.
struct PathIcon {
  std::vector<PathStroke> strokes;
  std::vector<std::vector<Polyline>> fills;  // each fill's contours together make one outline
  ViewBox view_box;
};

// Parses and flattens (at 0.02 view-box units) one layer into the icon.
std::optional<PathError> add_icon_layer(PathIcon& icon, std::string_view path_data, LayerKind kind, float width);

// Every layer in order; the first layer's error, and no icon, when one fails.
Result<PathIcon, PathError> build_path_icon(const IconDef& def);

}  // namespace quarlo::ui
