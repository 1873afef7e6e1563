// image.h: quarlo.ui.image, a texture or one cell of a texture atlas placed in the layout, and the
// props readers it needs (atlas cells, tint).
#pragma once

#include <cstdint>
#include <optional>

#include "ns/ui/props.h"
#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_core/geometry.h"

struct lua_State;

namespace quarlo::script {

struct ImageCells {
  uint32_t cells = 1;  // the texture is cut into cells x cells
  uint32_t cell = 0;   // row-major from the top left
};

// `cells` (1..65535) and `cell` (0..cells x cells - 1); none when `cells` is not set.
[[nodiscard]] ArgResult<std::optional<ImageCells>> parse_image_cells(const Props& p);
// The `tint` prop as a packed colour (red in the lowest byte): nil white, an 0xRRGGBBAA integer (or an
// integral float) or a Color table.
[[nodiscard]] ArgResult<ui::Color> parse_tint(const Props& p);
// A colour channel 0..1 as a byte; NaN gives 0.
uint8_t unit_to_byte(double v);
// The size of one cell of a cells x cells grid over a texture of that size.
ui::Vec2 image_cell_size(uint32_t cells, uint32_t width, uint32_t height);

// Adds `image` to the quarlo.ui table at `table_index`.
void register_ui_image(lua_State* L, int table_index);

}  // namespace quarlo::script
