// shaders_2d.h: the GLSL 4.50 texts of the 2D path: the sprite shader and the two UI shaders (rounded
// rectangles with borders and gradients, blurred shadows). Each text holds both stages; entry points
// are "vs" and "fs". The sprite shader comes with the tint and without it (for sprites all untinted).
#pragma once

#include <string>

namespace quarlo::renderer {

const std::string& sprite_shader_text(bool tinted);
const std::string& ui_quad_shader_text();
const std::string& ui_shadow_shader_text();

}  // namespace quarlo::renderer
