// gltf_import.cpp: the import, step by step: parse, load buffers, build the skeleton, read every mesh
// node's triangle primitives into one vertex list grouped by material slot, turn to engine axes, then
// clips and hit capsules. The first error ends it; nothing partial is returned.
#include "quarlo/anim/gltf_import.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "gltf_skeleton.h"
#include "quarlo/anim/data_uri.h"

namespace quarlo::anim {

namespace {

const std::string not_gltf = "not a glTF 2.0 file: ";

Vec3 normalize_or_z(Vec3 v) {
  const float len = length3(v);
  if (len > 0) return {v.x / len, v.y / len, v.z / len};
  return {0, 0, 1};
}

Result<gltf::BufferData> load_buffers(const gltf::Document& doc, const ReadFile& read_file) {
  gltf::BufferData data;
  for (std::size_t b = 0; b < doc.buffers.size(); ++b) {
    const gltf::Buffer& buf = doc.buffers[b];
    std::vector<uint8_t> bytes;
    if (!buf.uri) {
      if (!doc.bin) return err("a buffer names the GLB binary chunk, which is missing");
      bytes = *doc.bin;
    } else if (buf.uri->starts_with("data:")) {
      auto decoded = decode_data_uri(std::string_view(*buf.uri).substr(5));
      if (!decoded) return err(std::move(decoded.error()));
      bytes = std::move(*decoded);
    } else {
      auto read = read_file ? read_file(*buf.uri) : Result<std::vector<uint8_t>>(err("no file reader"));
      if (!read) return err(fmt::format("buffer {}: {}", *buf.uri, read.error()));
      bytes = std::move(*read);
    }
    if (bytes.size() < buf.byte_length)
      return err(fmt::format("buffer {} holds {} bytes, {} declared", b, bytes.size(), buf.byte_length));
    data.push_back(std::move(bytes));
  }
  return data;
}

struct MeshBuilder {
  const gltf::Document& doc;
  const gltf::BufferData& data;
  const SkeletonBuild& build;
  std::vector<ModelVertex> vertices;
  std::map<uint32_t, std::vector<uint32_t>> slots;
  bool default_used = false;
  uint32_t without_uvs = 0;  // triangle primitives without TEXCOORD_0

  Result<void> add_node(NodeTable& nodes, uint32_t node) {
    const MeshPlacement place = place_mesh_node(doc, build, nodes, node);
    const uint32_t mesh = *doc.nodes[node].mesh;
    for (const gltf::Primitive& prim : doc.meshes[mesh].primitives) {
      if (prim.mode != gltf::PrimitiveMode::Triangles) continue;
      auto r = add_primitive(prim, mesh, place);
      if (!r) return r;
    }
    return {};
  }

  // An attribute the primitive lacks is an empty list; one it has but that cannot be read is an error.
  Result<std::vector<float>> floats(const gltf::Primitive& prim, const char* name, uint32_t width) {
    std::optional<uint32_t> a = prim.attribute(name);
    if (!a) return std::vector<float>{};
    auto r = gltf::read_floats(doc, data, *a, width);
    if (!r) return err(not_gltf + r.error());
    return r;
  }

  Result<void> add_primitive(const gltf::Primitive& prim, uint32_t mesh, const MeshPlacement& place) {
    if (!prim.attribute("POSITION")) return {};
    auto pos = floats(prim, "POSITION", 3);
    if (!pos) return err(std::move(pos.error()));
    const std::size_t count = pos->size() / 3;
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    auto normals = floats(prim, "NORMAL", 3);
    if (!normals) return err(std::move(normals.error()));
    auto uvs = floats(prim, "TEXCOORD_0", 2);
    if (!uvs) return err(std::move(uvs.error()));
    if (uvs->empty()) ++without_uvs;
    std::vector<float> weights;
    std::vector<uint32_t> joints;
    bool have_skin = false;
    if (place.skinned && prim.attribute("JOINTS_0") && prim.attribute("WEIGHTS_0")) {
      auto w = floats(prim, "WEIGHTS_0", 4);
      if (!w) return err(std::move(w.error()));
      auto j = gltf::read_uints(doc, data, *prim.attribute("JOINTS_0"), 4);
      if (!j) return err(not_gltf + j.error());
      weights = std::move(*w);
      joints = std::move(*j);
      have_skin = true;
    }
    std::vector<uint32_t> indices;
    if (prim.indices) {
      auto r = gltf::read_uints(doc, data, *prim.indices, 1);
      if (!r) return err(not_gltf + r.error());
      indices = std::move(*r);
    } else {
      indices.resize(count);
      for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(i);
    }
    for (uint32_t i : indices)
      if (i >= count) return err(fmt::format("mesh {} indexes past its vertices", mesh));

    std::vector<Vec3> positions(count);
    for (std::size_t i = 0; i < count; ++i) positions[i] = {(*pos)[3 * i], (*pos)[3 * i + 1], (*pos)[3 * i + 2]};
    std::vector<Vec3> computed;
    if (!prim.attribute("NORMAL")) computed = compute_normals(positions, indices);

    vertices.reserve(vertices.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
      ModelVertex v;
      v.position = place.transform.transform_point(positions[i]);
      Vec3 n = {0, 1, 0};
      if (!computed.empty()) n = computed[i];
      else if (3 * i + 2 < normals->size()) n = {(*normals)[3 * i], (*normals)[3 * i + 1], (*normals)[3 * i + 2]};
      v.normal = normalize_or_z(place.transform.transform_vector(n));
      if (2 * i + 1 < uvs->size()) v.uv = {(*uvs)[2 * i], (*uvs)[2 * i + 1]};
      // A vertex past a short JOINTS_0 or WEIGHTS_0 list rides the node's joint, like an unskinned one.
      if (have_skin && 4 * i + 3 < weights.size() && 4 * i + 3 < joints.size()) {
        std::array<uint16_t, 4> j;
        for (int k = 0; k < 4; ++k) j[k] = static_cast<uint16_t>(std::min<uint32_t>(joints[4 * i + k], 0xFFFF));
        const SkinInfluence s = normalize_skin_weights(
            {weights[4 * i], weights[4 * i + 1], weights[4 * i + 2], weights[4 * i + 3]}, j, build.remap);
        v.joints = s.joints;
        v.weights = s.weights;
      } else {
        v.joints = {static_cast<uint8_t>(place.ride_joint), 0, 0, 0};
        v.weights = {1, 0, 0, 0};
      }
      vertices.push_back(v);
    }
    uint32_t slot = static_cast<uint32_t>(doc.materials.size());
    if (prim.material) slot = *prim.material;
    else default_used = true;
    std::vector<uint32_t>& list = slots[slot];
    const std::size_t full = indices.size() / 3 * 3;
    for (std::size_t k = 0; k < full; ++k) list.push_back(indices[k] + base);
    return {};
  }
};

}  // namespace

SkinInfluence normalize_skin_weights(std::array<float, 4> w, std::array<uint16_t, 4> j,
                                     const std::vector<uint32_t>& remap) {
  std::array<float, 4> c;
  float sum = 0;
  for (int k = 0; k < 4; ++k) {
    c[k] = w[k] > 0 ? w[k] : 0.0f;  // a NaN weight counts as 0
    sum += c[k];
  }
  SkinInfluence out;
  if (!(sum > 0)) return out;
  for (int k = 0; k < 4; ++k) {
    out.weights[k] = c[k] / sum;
    out.joints[k] = out.weights[k] > 0 && j[k] < remap.size() ? static_cast<uint8_t>(remap[j[k]]) : 0;
  }
  return out;
}

std::vector<Vec3> compute_normals(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices) {
  std::vector<Vec3> sums(positions.size());
  for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
    const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (i0 >= positions.size() || i1 >= positions.size() || i2 >= positions.size()) continue;
    const Vec3 n = math::cross(sub3(positions[i1], positions[i0]), sub3(positions[i2], positions[i0]));
    for (uint32_t i : {i0, i1, i2}) sums[i] = {sums[i].x + n.x, sums[i].y + n.y, sums[i].z + n.z};
  }
  for (Vec3& v : sums) v = normalize_or_z(v);
  return sums;
}

Result<AnimModel> import_gltf(std::span<const uint8_t> bytes, const ReadFile& read_file, ImportLeftOut* left_out) {
  auto doc = gltf::parse_gltf(bytes);
  if (!doc) return err(not_gltf + doc.error());
  auto data = load_buffers(*doc, read_file);
  if (!data) return err(std::move(data.error()));
  NodeTable nodes(*doc);
  auto build = build_gltf_skeleton(*doc, *data, nodes);
  if (!build) return err(std::move(build.error()));

  MeshBuilder meshes{*doc, *data, *build, {}, {}, false, 0};
  for (std::size_t n = 0; n < doc->nodes.size(); ++n) {
    if (!doc->nodes[n].mesh) continue;
    auto r = meshes.add_node(nodes, static_cast<uint32_t>(n));
    if (!r) return err(std::move(r.error()));
  }
  if (meshes.vertices.empty()) return err("no triangle mesh in the file");

  AnimModel model;
  model.vertices = std::move(meshes.vertices);
  for (ModelVertex& v : model.vertices) {
    v.position = GLTF_TO_ENGINE.transform_point(v.position);
    v.normal = GLTF_TO_ENGINE.transform_vector(v.normal);
  }
  model.skeleton = std::move(build->skeleton);
  turn_skeleton(model.skeleton);
  for (auto& [slot, list] : meshes.slots) {
    model.ranges.push_back({static_cast<uint32_t>(model.indices.size()), static_cast<uint32_t>(list.size()), slot});
    model.indices.insert(model.indices.end(), list.begin(), list.end());
  }
  for (const gltf::Material& m : doc->materials) model.materials.push_back({m.name.value_or(""), m.base_color});
  if (meshes.default_used) model.materials.push_back({"default", {1, 1, 1, 1}});

  auto clips = build_gltf_clips(*doc, *data, build->joint_of_node);
  if (!clips) return err(std::move(clips.error()));
  model.clips = std::move(*clips);
  model.capsules = build_hit_capsules(model.vertices, model.skeleton);
  if (left_out) {
    left_out->images = static_cast<uint32_t>(doc->image_count);
    left_out->textured_materials =
        static_cast<uint32_t>(std::count_if(doc->materials.begin(), doc->materials.end(),
                                            [](const gltf::Material& m) { return m.textured; }));
    left_out->non_joint_channels = count_non_joint_channels(*doc, build->joint_of_node);
    left_out->primitives_without_uvs = meshes.without_uvs;
  }
  return model;
}

std::vector<std::string> left_out_lines(const ImportLeftOut& l) {
  auto counted = [](uint32_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
  };
  std::vector<std::string> lines;
  if (l.images > 0 || l.textured_materials > 0) {
    std::string what;
    if (l.images > 0) what = counted(l.images, "image", "images");
    if (l.textured_materials > 0)
      what += (what.empty() ? "" : " and ") + counted(l.textured_materials, "material", "materials");
    const bool one = l.images + l.textured_materials == 1;
    lines.push_back(fmt::format("{} in the file {} not used: give the model a material", what, one ? "is" : "are"));
  }
  if (l.non_joint_channels > 0)
    lines.push_back(l.non_joint_channels == 1
                        ? std::string("1 animation channel targets a node that is not a joint: left out")
                        : fmt::format("{} animation channels target nodes that are not joints: left out",
                                      l.non_joint_channels));
  if (l.primitives_without_uvs > 0)
    lines.push_back(l.primitives_without_uvs == 1
                        ? std::string("1 mesh primitive has no texture coordinates: a textured material draws it "
                                      "in one flat colour")
                        : fmt::format("{} mesh primitives have no texture coordinates: a textured material draws "
                                      "them in one flat colour",
                                      l.primitives_without_uvs));
  return lines;
}

}  // namespace quarlo::anim
