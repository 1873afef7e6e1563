// gltf_skeleton.h: the glTF node hierarchy turned into the engine's skeleton, mesh node placement and the axis turn.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "quarlo/anim/clip.h"
#include "quarlo/anim/gltf_document.h"
#include "quarlo/anim/skeleton.h"
#include "quarlo/core/result.h"

namespace quarlo::anim {

// Parents and memoised global transforms of one import's nodes, in glTF space.
class NodeTable {
 public:
  explicit NodeTable(const gltf::Document& doc);
  std::optional<uint32_t> parent(uint32_t node) const { return parents_[node]; }
  // The parent's global times the node's local matrix, each node's computed once (iteratively).
  const Affine& global(uint32_t node);
  uint32_t depth(uint32_t node) const;  // parent steps up to a root

 private:
  const gltf::Document& doc_;
  std::vector<std::optional<uint32_t>> parents_;  // a child listed twice keeps the later parent
  std::vector<std::optional<Affine>> memo_;
  std::vector<uint32_t> chain_;  // scratch of global()
};

struct SkeletonBuild {
  Skeleton skeleton;                      // inverse binds still as in the file (unturned)
  std::optional<uint32_t> skin;           // the model's skin
  std::map<uint32_t, uint32_t> joint_of_node;
  std::vector<uint32_t> remap;            // skin joint position to joint index
};

// Fails with "{} joints; a model may have at most {}" past 255 joints, or with a reader's reason
// (prefixed "not a glTF 2.0 file: ") when the inverse bind matrices cannot be read.
Result<SkeletonBuild> build_gltf_skeleton(const gltf::Document& doc, const gltf::BufferData& data, NodeTable& nodes);

struct MeshPlacement {
  Affine transform;         // applied to the node's positions and, by its linear part, its normals
  uint32_t ride_joint = 0;  // the joint an unskinned vertex follows with weight 1
  bool skinned = false;     // the node uses the model's skin
};

MeshPlacement place_mesh_node(const gltf::Document& doc, const SkeletonBuild& build, NodeTable& nodes, uint32_t node);

// Every inverse bind becomes inverse_bind * inverse(GLTF_TO_ENGINE), once the vertices are turned too.
void turn_skeleton(Skeleton& skeleton);

// One clip per glTF animation in file order, or "animation {} has fewer values than keys".
Result<std::vector<AnimClip>> build_gltf_clips(const gltf::Document& doc, const gltf::BufferData& data,
                                               const std::map<uint32_t, uint32_t>& joint_of_node);
// The channels build_gltf_clips drops because their node is not a joint (morph weight channels aside,
// which no node could play).
uint32_t count_non_joint_channels(const gltf::Document& doc, const std::map<uint32_t, uint32_t>& joint_of_node);

}  // namespace quarlo::anim
