// skeleton.cpp: one forward pass per derived list; a parent's global is read from the list being
// filled, which the parents-first order makes possible.
#include "quarlo/anim/skeleton.h"

namespace quarlo::anim {

std::optional<uint32_t> Skeleton::joint_index(std::string_view name) const {
  for (std::size_t i = 0; i < joints.size(); ++i)
    if (joints[i].name == name) return static_cast<uint32_t>(i);
  return std::nullopt;
}

void Skeleton::global_transforms(const std::vector<Transform>& pose, std::vector<Affine>& out) const {
  out.clear();
  out.reserve(joints.size());
  for (std::size_t i = 0; i < joints.size(); ++i) {
    const Transform& local = i < pose.size() ? pose[i] : joints[i].rest;
    const std::optional<uint32_t>& parent = joints[i].parent;
    const Affine& above = parent && *parent < i ? out[*parent] : root;
    out.push_back(Affine::mul(above, Affine::from_transform(local)));
  }
}

void Skeleton::skin_matrices(const std::vector<Affine>& globals, std::vector<Affine>& out) const {
  out.clear();
  const std::size_t n = std::min(globals.size(), joints.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(Affine::mul(globals[i], joints[i].inverse_bind));
}

std::vector<Transform> Skeleton::rest_pose() const {
  std::vector<Transform> pose;
  pose.reserve(joints.size());
  for (const Joint& j : joints) pose.push_back(j.rest);
  return pose;
}

}  // namespace quarlo::anim
