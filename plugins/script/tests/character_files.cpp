// character_files.cpp: the test character built with the animation library's glTF writer.
#include "character_files.h"

#include <nlohmann/json.hpp>

#include "gltf_builder.h"

namespace quarlo::script::testing {
namespace {

using anim::testing::GltfBuilder;
using nlohmann::json;

// Adds a clip with two keys, at 0 and at the given seconds, so values must hold two elements of
// the given type: 6 floats for VEC3, 8 for VEC4. It moves node 0, which has to be the root.
void add_clip(GltfBuilder& b, const char* name, float seconds, const char* path, const std::vector<float>& values,
              const char* type) {
  const uint32_t input = b.floats({0, seconds}, "SCALAR");
  const uint32_t output = b.floats(values, type);
  // Sampler 0 counts within this animation's own samplers, while input and output index the
  // document's accessors.
  b.add("animations", {{"name", name},
                       {"channels", json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", path}}}}})},
                       {"samplers", json::array({{{"input", input}, {"output", output}}})}});
}

}  // namespace

CharacterFiles character_files(bool clips) {
  GltfBuilder b;
  // Nodes are referred to by the order they are added: root is 0 and head is 1, as children, the
  // skin's joints and the clips expect.
  b.add("nodes", {{"name", "root"}, {"children", {1}}});
  b.add("nodes", {{"name", "head"}, {"translation", {0, 1, 0}}});
  const std::vector<float> positions = {-0.2f, 0, 0, 0.2f, 0, 0, 0, 0.5f, 0, -0.2f, 1.2f, 0, 0.2f, 1.2f, 0, 0, 1.4f, 0};
  // Four joint indices per vertex. The lower triangle follows joint 0 and the upper one joint 1,
  // through the first slot, which carries the full weight.
  const std::vector<uint32_t> joints = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<float> weights;
  for (int v = 0; v < 6; ++v) weights.insert(weights.end(), {1, 0, 0, 0});
  const std::vector<float> uvs = {0, 1, 1, 1, 0.5f, 0.6f, 0, 0.2f, 1, 0.2f, 0.5f, 0};
  const uint32_t mesh = b.triangle_mesh(positions, {0, 1, 2, 3, 4, 5},
                                        {{"JOINTS_0", b.uints(joints, "VEC4", 5123)}, {"WEIGHTS_0", b.floats(weights, "VEC4")},
                                         {"TEXCOORD_0", b.floats(uvs, "VEC2")}});
  // Matrices are stored by column, so the second one moves by -1 in y, undoing the head's +1. At
  // rest a vertex at y 1.2 goes to 0.2 and back to 1.2.
  const uint32_t binds = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                   1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                                  "MAT4");
  b.add("skins", {{"joints", {0, 1}}, {"inverseBindMatrices", binds}});
  b.add("nodes", {{"mesh", mesh}, {"skin", 0}});
  if (clips) {
    add_clip(b, "walk", 1, "translation", {0, 0, 0, 0, 0, 2}, "VEC3");
    add_clip(b, "idle", 2, "rotation", {0, 0, 0, 1, 0, 0, 0, 1}, "VEC4");
    add_clip(b, "attack", 0.5f, "translation", {0, 0, 0, 0, 0, 0}, "VEC3");
  }
  CharacterFiles out;
  out.glb = b.glb();
  out.gltf_data_uri = b.gltf_data_uri();
  out.bin = b.bin;
  out.external_json = b.doc.dump();
  return out;
}

// Replaces the buffer list with one entry for bin under the given uri. The caller has to supply
// bin's bytes there, as the returned JSON doesn't contain them.
std::vector<uint8_t> CharacterFiles::gltf_external(const std::string& uri) const {
  json j = json::parse(external_json);
  j["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", uri}}});
  const std::string text = j.dump();
  return {text.begin(), text.end()};
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace quarlo::script::testing
