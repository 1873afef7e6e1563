// material_maps.h: the maps a material derives from images on the CPU: luminance, emissive mask, the
// Sobel normal map of a height image, authored normal maps in the engine's convention, cavity, and the
// packed roughness / metal / emissive / cavity (rme) texture.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace quarlo::script {

// width x height values, rows from the top.
struct FloatMap {
  uint32_t width = 0, height = 0;
  std::vector<float> values;
};

// One channel of the rme map: a constant, or a map stretched over the output.
using MapChannel = std::variant<float, FloatMap>;

struct Rgba8Map {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // 4 a texel
};

// Per texel (0.299 R + 0.587 G + 0.114 B) / 255; alpha ignored. `rgba` holds 4 bytes a texel.
FloatMap luminance_map(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// The luminance times A / 255.
FloatMap emissive_mask_map(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// The engine's normal map (x right, y down the rows, z out; alpha 255) from heights that tile.
std::vector<uint8_t> normal_map_from_height(const FloatMap& heights, float strength);
// A "green up" authored normal map turned into the engine's convention, renormalised, z >= 0.
std::vector<uint8_t> convert_authored_normal_map(std::span<const uint8_t> rgba);
// 1 where the surface is level with or above its 5 x 5 blurred surroundings, down to 0.5 in creases.
FloatMap cavity_map(const FloatMap& heights);
// One 5-tap mean along (dx, dy), which is (1, 0) or (0, 1); neighbours past an edge come from the
// opposite edge.
FloatMap box_blur_pass(const FloatMap& map, int dx, int dy);
// clamp(round((clamp(c, -1, 1) x 0.5 + 0.5) x 255), 0, 255), halves away from zero.
uint8_t encode_normal_component(float c);
// R roughness, G metal, B emissive mask, A cavity, at the largest size of the map channels (1 x 1 without);
// a smaller map is stretched over it from the top-left, nearest texel.
Rgba8Map build_rme_map(const MapChannel& roughness, const MapChannel& metal, const MapChannel& emissive,
                       const MapChannel& cavity);

}  // namespace quarlo::script
