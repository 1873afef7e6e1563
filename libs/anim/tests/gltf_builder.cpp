// gltf_builder.cpp: test files for the glTF reader and import, written part by part.
#include "gltf_builder.h"

#include <cmath>
#include <cstring>

namespace quarlo::anim::testing {

using nlohmann::json;

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = bytes[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::vector<uint8_t> bytes_of(const std::vector<float>& values) {
  std::vector<uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

std::vector<uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

GltfBuilder::GltfBuilder() {
  for (const char* list : {"bufferViews", "accessors", "nodes", "meshes"}) doc[list] = json::array();
}

uint32_t GltfBuilder::view(const std::vector<uint8_t>& bytes, uint32_t stride) {
  while (bin.size() % 4) bin.push_back(0);
  json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
  if (stride) v["byteStride"] = stride;
  bin.insert(bin.end(), bytes.begin(), bytes.end());
  return add("bufferViews", v);
}

namespace {
uint32_t width_of(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  return 16;
}
}  // namespace

uint32_t GltfBuilder::floats(const std::vector<float>& values, const char* type) {
  const uint32_t v = view(bytes_of(values));
  return add("accessors", {{"bufferView", v}, {"componentType", 5126}, {"count", values.size() / width_of(type)},
                           {"type", type}});
}

uint32_t GltfBuilder::uints(const std::vector<uint32_t>& values, const char* type, uint32_t component_type) {
  std::vector<uint8_t> bytes;
  const uint32_t size = component_type == 5121 ? 1 : component_type == 5123 ? 2 : 4;
  for (uint32_t value : values)
    for (uint32_t b = 0; b < size; ++b) bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
  const uint32_t v = view(bytes);
  return add("accessors", {{"bufferView", v}, {"componentType", component_type},
                           {"count", values.size() / width_of(type)}, {"type", type}});
}

uint32_t GltfBuilder::add(const char* list, json item) {
  if (!doc.contains(list)) doc[list] = json::array();
  doc[list].push_back(std::move(item));
  return static_cast<uint32_t>(doc[list].size() - 1);
}

uint32_t GltfBuilder::triangle_mesh(const std::vector<float>& positions, const std::vector<uint32_t>& indices,
                                    json extra_attributes, int material) {
  json attributes = extra_attributes;
  attributes["POSITION"] = floats(positions, "VEC3");
  json prim = {{"attributes", attributes}};
  if (!indices.empty()) prim["indices"] = uints(indices, "SCALAR", 5125);
  if (material >= 0) prim["material"] = material;
  return add("meshes", {{"primitives", json::array({prim})}});
}

std::vector<uint8_t> glb_bytes(const std::string& json_text, const std::vector<uint8_t>* bin) {
  std::string text = json_text;
  while (text.size() % 4) text += ' ';
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  std::vector<uint8_t> chunk = bin ? *bin : std::vector<uint8_t>{};
  while (chunk.size() % 4) chunk.push_back(0);
  const uint32_t total = 12 + 8 + static_cast<uint32_t>(text.size()) + (bin ? 8 + static_cast<uint32_t>(chunk.size()) : 0);
  out.insert(out.end(), {'g', 'l', 'T', 'F'});
  u32(2);
  u32(total);
  u32(static_cast<uint32_t>(text.size()));
  u32(0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  if (bin) {
    u32(static_cast<uint32_t>(chunk.size()));
    u32(0x004E4942);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

std::vector<uint8_t> GltfBuilder::glb() const {
  json j = doc;
  j["buffers"] = json::array({{{"byteLength", bin.size()}}});
  return glb_bytes(j.dump(), &bin);
}

std::vector<uint8_t> GltfBuilder::gltf_data_uri() const {
  json j = doc;
  j["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + base64(bin)}}});
  return text_bytes(j.dump());
}

std::vector<uint8_t> GltfBuilder::gltf_external(const std::string& uri) const {
  json j = doc;
  j["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", uri}}});
  return text_bytes(j.dump());
}

std::vector<uint8_t> character_glb(uint32_t joints, uint32_t vertices, uint32_t clips) {
  GltfBuilder b;
  std::vector<float> positions, weights, binds;
  std::vector<uint32_t> joint_ids, indices;
  for (uint32_t v = 0; v < vertices; ++v) {
    const uint32_t j = v % joints;
    positions.insert(positions.end(), {0.01f * float(v % 7), 0.1f * float(j) + 0.001f * float(v % 13), 0.01f * float(v % 5)});
    joint_ids.insert(joint_ids.end(), {j, j + 1 < joints ? j + 1 : j, 0, 0});
    weights.insert(weights.end(), {0.75f, 0.25f, 0, 0});
  }
  for (uint32_t t = 0; t + 3 <= vertices; t += 3) indices.insert(indices.end(), {t, t + 1, t + 2});
  std::vector<uint32_t> joint_nodes;
  for (uint32_t j = 0; j < joints; ++j) {
    json node = {{"name", "bone" + std::to_string(j)}, {"translation", {0, j == 0 ? 0.0 : 0.1, 0}}};
    if (j + 1 < joints) node["children"] = json::array({j + 1});
    joint_nodes.push_back(b.add("nodes", node));
    const float y = -0.1f * float(j);
    binds.insert(binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1});
  }
  const uint32_t mesh = b.triangle_mesh(positions, indices,
                                        {{"JOINTS_0", b.uints(joint_ids, "VEC4", 5123)},
                                         {"WEIGHTS_0", b.floats(weights, "VEC4")}});
  const uint32_t ibm = b.floats(binds, "MAT4");
  b.add("skins", {{"joints", joint_nodes}, {"inverseBindMatrices", ibm}});
  b.add("nodes", {{"mesh", mesh}, {"skin", 0}});
  std::vector<float> times = {0, 0.25f, 0.5f, 0.75f, 1};
  std::vector<float> rotations, translations;
  for (std::size_t k = 0; k < times.size(); ++k) {
    const float a = 0.2f * float(k);
    rotations.insert(rotations.end(), {0, std::sin(a / 2), 0, std::cos(a / 2)});
    translations.insert(translations.end(), {0, 0.1f, 0.01f * float(k)});
  }
  const uint32_t input = b.floats(times, "SCALAR");
  const uint32_t rot = b.floats(rotations, "VEC4");
  const uint32_t tr = b.floats(translations, "VEC3");
  for (uint32_t c = 0; c < clips; ++c) {
    json channels = json::array(), samplers = json::array({{{"input", input}, {"output", rot}},
                                                            {{"input", input}, {"output", tr}}});
    for (uint32_t j = 0; j < joints; ++j) {
      channels.push_back({{"sampler", 0}, {"target", {{"node", joint_nodes[j]}, {"path", "rotation"}}}});
      channels.push_back({{"sampler", 1}, {"target", {{"node", joint_nodes[j]}, {"path", "translation"}}}});
    }
    b.add("animations", {{"name", "clip_" + std::to_string(c)}, {"channels", channels}, {"samplers", samplers}});
  }
  return b.glb();
}

}  // namespace quarlo::anim::testing
