// material.h: the quarlo.material namespace, the Material userdata, and the readers with which the 3D
// calls take a Material or a Texture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "binding.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Texture handles are asset table indices (0: the built-in white texture). Never changes once made.
struct Material {
  uint32_t albedo = 0;            // sRGB colour texture
  std::optional<uint32_t> normal; // tangent-space normal map, linear data
  std::optional<uint32_t> rme;    // R roughness, G metal, B emissive mask, A cavity; linear data
  uint8_t filter = 0;             // 0: the albedo's own sampling, 1: "smooth", 2: "pixel"
  std::array<float, 4> emissive{0, 0, 0, 0};  // linear rgb x glow; w: how much the tint replaces the albedo

  bool operator==(const Material&) const = default;  // field by field, in this order
};

void register_material_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// A texture drawn flat and matte with its own sampling.
Material material_from_texture(uint32_t texture);
// The albedo, all that 3D sprites and decals draw with.
inline uint32_t material_albedo(const Material& m) { return m.albedo; }

// A Material, or a Texture as its default material; otherwise the value's type name for the caller's
// "expected Material or Texture, got {}" ("Sound" for a sound handle, "userdata" for an Image).
Result<Material, std::string_view> read_material_or_texture(lua_State* L, int index);
std::optional<Material> try_read_material(lua_State* L, int index);
// The Material in the block of a userdata whose metatable is kMaterialType's.
inline const Material& material_of_block(const void* block) { return *static_cast<const Material*>(block); }
// "Material", "Image", "Texture", "Sound", else the Lua type name.
std::string_view material_type_name(lua_State* L, int index);
void push_material(lua_State* L, const Material& m);

}  // namespace quarlo::script
