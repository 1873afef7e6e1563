// skeleton.h: joints ordered parents first, poses, and the global and skinning matrices of a pose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/anim/math.h"

namespace quarlo::anim {

inline constexpr std::size_t max_joints = 255;  // every joint index fits a vertex's u8 joint fields

struct Joint {
  std::optional<uint32_t> parent;  // always smaller than the joint's own index
  std::string name;
  Transform rest;                  // the node's local transform in the file
  Affine inverse_bind;             // bind-pose model space to the joint's own space
};

struct Skeleton {
  std::vector<Joint> joints;  // parents before children
  Affine root;                // above every joint without a parent

  // The first joint whose name equals `name` byte for byte.
  std::optional<uint32_t> joint_index(std::string_view name) const;
  // One global transform per joint; a pose shorter than the skeleton leaves the rest at rest. `out` is
  // emptied first and reused by callers from frame to frame.
  void global_transforms(const std::vector<Transform>& pose, std::vector<Affine>& out) const;
  // global(i) * inverse_bind(i), over the shorter of the joints and `globals`.
  void skin_matrices(const std::vector<Affine>& globals, std::vector<Affine>& out) const;
  std::vector<Transform> rest_pose() const;
};

using Pose = std::vector<Transform>;  // entry i is joint i's local transform

}  // namespace quarlo::anim
