// gltf_skeleton.cpp: joints are the skin's nodes sorted by (node depth, skin position), so ancestors
// come first and equal depths keep the skin's order. Rests stay in glTF axes; the root and the turned
// inverse binds carry the axis turn. Every walk over the hierarchy is a loop bounded by the node count,
// so neither depth nor a malformed hierarchy can exhaust the stack or hang.
#include "gltf_skeleton.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "quarlo/anim/gltf_import.h"

namespace quarlo::anim {

NodeTable::NodeTable(const gltf::Document& doc)
    : doc_(doc), parents_(doc.nodes.size()), memo_(doc.nodes.size()) {
  for (std::size_t i = 0; i < doc.nodes.size(); ++i)
    for (uint32_t c : doc.nodes[i].children) parents_[c] = static_cast<uint32_t>(i);
}

const Affine& NodeTable::global(uint32_t node) {
  chain_.clear();
  std::optional<uint32_t> at = node;
  while (at && !memo_[*at] && chain_.size() <= parents_.size()) {
    chain_.push_back(*at);
    at = parents_[*at];
  }
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    const Affine local = Affine::from_column_major(doc_.nodes[*it].matrix);
    const std::optional<uint32_t> p = parents_[*it];
    memo_[*it] = p && memo_[*p] ? Affine::mul(*memo_[*p], local) : local;
  }
  return *memo_[node];
}

uint32_t NodeTable::depth(uint32_t node) const {
  uint32_t d = 0;
  for (std::optional<uint32_t> at = parents_[node]; at && d <= parents_.size(); at = parents_[*at]) ++d;
  return d;
}

namespace {

std::optional<uint32_t> model_skin(const gltf::Document& doc) {
  for (const gltf::Node& n : doc.nodes)
    if (n.mesh && n.skin) return n.skin;
  return std::nullopt;
}

Skeleton single_root() {
  Skeleton s;
  s.joints.push_back(Joint{std::nullopt, "root", Transform{}, Affine{}});
  s.root = GLTF_TO_ENGINE;
  return s;
}

}  // namespace

Result<SkeletonBuild> build_gltf_skeleton(const gltf::Document& doc, const gltf::BufferData& data, NodeTable& nodes) {
  SkeletonBuild out;
  out.skin = model_skin(doc);
  // A skin without joints is treated as no skin: its vertices would name joints that do not exist.
  if (out.skin && doc.skins[*out.skin].joints.empty()) out.skin.reset();
  if (!out.skin) {
    out.skeleton = single_root();
    return out;
  }
  const gltf::Skin& skin = doc.skins[*out.skin];
  const std::vector<uint32_t>& joints = skin.joints;
  const std::size_t n = joints.size();
  if (n > max_joints) return err(fmt::format("{} joints; a model may have at most {}", n, max_joints));

  std::vector<Affine> binds;
  if (skin.inverse_bind_matrices) {
    auto m = gltf::read_floats(doc, data, *skin.inverse_bind_matrices, 16);
    if (!m) return err("not a glTF 2.0 file: " + m.error());
    for (std::size_t k = 0; k + 16 <= m->size(); k += 16) {
      std::array<float, 16> col;
      std::copy_n(m->begin() + static_cast<std::ptrdiff_t>(k), 16, col.begin());
      binds.push_back(Affine::from_column_major(col));
    }
  }

  std::vector<uint32_t> depth(n);
  for (std::size_t k = 0; k < n; ++k) depth[k] = nodes.depth(joints[k]);
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return depth[a] < depth[b]; });

  out.remap.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    out.joint_of_node[joints[order[i]]] = i;
    out.remap[order[i]] = i;
  }
  std::optional<Affine> root;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = order[i];
    const uint32_t node = joints[k];
    Joint j;
    std::size_t steps = 0;
    for (std::optional<uint32_t> at = nodes.parent(node); at && steps <= doc.nodes.size(); at = nodes.parent(*at), ++steps) {
      auto found = out.joint_of_node.find(*at);
      if (found != out.joint_of_node.end()) {
        if (found->second < i) j.parent = found->second;
        break;
      }
    }
    if (!j.parent && !root) {
      const std::optional<uint32_t> above = nodes.parent(node);
      root = above ? Affine::mul(GLTF_TO_ENGINE, nodes.global(*above)) : GLTF_TO_ENGINE;
    }
    const gltf::Node& gn = doc.nodes[node];
    j.rest = gn.trs;
    j.name = gn.name ? *gn.name : fmt::format("joint{}", node);
    j.inverse_bind = k < binds.size() ? binds[k] : Affine{};
    out.skeleton.joints.push_back(std::move(j));
  }
  out.skeleton.root = root.value_or(GLTF_TO_ENGINE);
  return out;
}

MeshPlacement place_mesh_node(const gltf::Document& doc, const SkeletonBuild& build, NodeTable& nodes, uint32_t node) {
  MeshPlacement p;
  if (!build.skin) {
    p.transform = nodes.global(node);
    return p;
  }
  if (doc.nodes[node].skin == build.skin) {
    p.skinned = true;
    return p;
  }
  std::optional<uint32_t> anchor;
  std::size_t steps = 0;
  for (std::optional<uint32_t> at = node; at && steps <= doc.nodes.size(); at = nodes.parent(*at), ++steps) {
    auto found = build.joint_of_node.find(*at);
    if (found != build.joint_of_node.end()) {
      anchor = *at;
      p.ride_joint = found->second;
      break;
    }
  }
  if (!anchor) {
    anchor = node;
    for (const auto& [n, j] : build.joint_of_node)
      if (j == 0) anchor = n;
    p.ride_joint = 0;
  }
  const Affine& bind = build.skeleton.joints[p.ride_joint].inverse_bind;
  const Affine to_anchor = Affine::inverse(nodes.global(*anchor));
  p.transform = Affine::mul(Affine::mul(Affine::inverse(bind), to_anchor), nodes.global(node));
  return p;
}

void turn_skeleton(Skeleton& skeleton) {
  const Affine back = Affine::inverse(GLTF_TO_ENGINE);
  for (Joint& j : skeleton.joints) j.inverse_bind = Affine::mul(j.inverse_bind, back);
}

}  // namespace quarlo::anim
