// gltf_import.h: a glTF 2.0 character file (JSON or GLB) imported into an AnimModel in engine axes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarlo/anim/model.h"
#include "quarlo/core/result.h"

namespace quarlo::anim {

// glTF's axes (y up, facing +z) to the engine's (z up, facing +x): glTF (x, y, z) becomes (z, x, y).
inline constexpr Affine GLTF_TO_ENGINE{{0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0}};

// Reads an external buffer; called with the URI exactly as the file writes it.
using ReadFile = std::function<Result<std::vector<uint8_t>>(std::string_view uri)>;

// What a file holds that the model does not use, counted so the caller can say so.
struct ImportLeftOut {
  uint32_t images = 0;              // the file's images: textures are never read
  uint32_t textured_materials = 0;  // materials naming a texture: only their base colour is used
  uint32_t non_joint_channels = 0;  // animation channels of nodes that are not joints
  uint32_t primitives_without_uvs = 0;  // triangle primitives without TEXCOORD_0: their texture coordinates
                                        // are (0, 0), so a texture shows its one texel there
};

// The whole model or the first error met; nothing partial. Keeps no state between calls. `left_out`,
// when given, is filled for a model that imports.
Result<AnimModel> import_gltf(std::span<const uint8_t> bytes, const ReadFile& read_file,
                              ImportLeftOut* left_out = nullptr);

// One line per kind of thing left out, none when nothing was: "2 images and 1 material in the file are
// not used: give the model a material", "1 animation channel targets a node that is not a joint: left out",
// "1 mesh primitive has no texture coordinates: a textured material draws it in one flat colour".
std::vector<std::string> left_out_lines(const ImportLeftOut& left_out);

struct SkinInfluence {
  std::array<uint8_t, 4> joints = {};
  std::array<float, 4> weights = {1, 0, 0, 0};
  friend bool operator==(const SkinInfluence&, const SkinInfluence&) = default;
};

// Clamps negative and NaN weights to 0 and divides by the sum; no weight left binds to joint 0. `remap`
// turns positions in the skin's joint list into joint indices (0 past its end).
SkinInfluence normalize_skin_weights(std::array<float, 4> weights, std::array<uint16_t, 4> joints,
                                     const std::vector<uint32_t>& remap);
// Area-weighted smooth normals over the full triangles; (0, 0, 1) for a vertex in none of any area.
std::vector<Vec3> compute_normals(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices);

}  // namespace quarlo::anim
