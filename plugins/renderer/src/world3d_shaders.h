// world3d_shaders.h: the GLSL texts of the 3D world: the lighting prelude shared by every lit shader
// and the sky, the world mesh shader, the sky shader and the tonemap shader.
#pragma once

#include <string>
#include <string_view>

namespace quarlo::renderer {

// The prelude, a line break, then `text`: what the lit and sky shaders are compiled from.
std::string with_prelude(std::string_view text);
std::string_view lighting_prelude_text();
std::string_view world_shader_text();
std::string_view sky_shader_text();
std::string_view tonemap_shader_text();

}  // namespace quarlo::renderer
