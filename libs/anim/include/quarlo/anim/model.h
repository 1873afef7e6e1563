// model.h: an imported character: one triangle mesh in engine axes, material slots, skeleton, clips, capsules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/anim/capsules.h"
#include "quarlo/anim/clip.h"
#include "quarlo/anim/skeleton.h"

namespace quarlo::anim {

struct ModelVertex {
  Vec3 position;                       // meters, engine axes
  Vec3 normal;                         // unit length, engine axes
  math::Vec2 uv;                       // the first texture set as stored; (0, 0) without one
  std::array<uint8_t, 4> joints = {};  // joint indices
  std::array<float, 4> weights = {1, 0, 0, 0};  // each >= 0, summing to 1
};

struct MaterialRange {
  uint32_t first = 0;     // position in `indices` of the range's first index
  uint32_t count = 0;     // a multiple of 3
  uint32_t material = 0;  // index into `materials`
  friend bool operator==(const MaterialRange&, const MaterialRange&) = default;
};

struct MaterialSlot {
  std::string name;                                // empty when the file's material has none
  std::array<float, 4> base_color = {1, 1, 1, 1};  // RGBA
};

struct AnimModel {
  std::vector<ModelVertex> vertices;
  std::vector<uint32_t> indices;        // three per triangle, grouped by material slot
  std::vector<MaterialRange> ranges;    // ascending slot order, covering `indices` exactly
  std::vector<MaterialSlot> materials;
  Skeleton skeleton;
  std::vector<AnimClip> clips;          // file order
  std::vector<std::optional<HitCapsule>> capsules;  // index = joint index

  std::size_t triangle_count() const { return indices.size() / 3; }
  // The first clip, in file order, whose name equals `name` exactly.
  std::optional<std::size_t> clip_index(std::string_view name) const;
};

}  // namespace quarlo::anim
