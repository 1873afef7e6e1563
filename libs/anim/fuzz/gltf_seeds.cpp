// gltf_seeds.cpp: writes generated glTF files into a fuzz corpus folder: a small skinned character as
// GLB, as JSON with a data URI and with an external buffer, and a few one-feature files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "gltf_builder.h"

using quarlo::anim::testing::GltfBuilder;

namespace {

void write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gltf_seeds <corpus folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  write(dir, "character.glb", quarlo::anim::testing::character_glb(4, 12, 2));

  GltfBuilder b;
  const uint32_t mesh = b.triangle_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 3},
                                        {{"TEXCOORD_0", b.floats({0, 0, 1, 0, 0, 1, 1, 1}, "VEC2")}}, 0);
  b.add("materials", {{"name", "cloth"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0.5, 1}}}}});
  b.add("nodes", {{"name", "root"}, {"children", {1}}, {"rotation", {0, 0.7071, 0, 0.7071}}});
  b.add("nodes", {{"mesh", mesh}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}});
  const uint32_t idx = b.view({1, 0});
  const uint32_t vals = b.view(quarlo::anim::testing::bytes_of({5, 5, 5}));
  b.add("accessors", {{"componentType", 5126}, {"count", 4}, {"type", "VEC3"},
                      {"sparse", {{"count", 1}, {"indices", {{"bufferView", idx}, {"componentType", 5121}}},
                                  {"values", {{"bufferView", vals}}}}}});
  write(dir, "sparse_and_material.gltf", b.gltf_data_uri());
  write(dir, "external.gltf", b.gltf_external("body.bin"));
  write(dir, "plain.glb", b.glb());
  return 0;
}
