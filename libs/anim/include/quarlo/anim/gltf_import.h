// gltf_import.h: a glTF 2.0 character file (JSON or GLB) imported into an AnimModel in engine axes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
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

// The whole model or the first error met; nothing partial. Keeps no state between calls.
Result<AnimModel> import_gltf(std::span<const uint8_t> bytes, const ReadFile& read_file);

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
