#include "quarlo/anim/gltf_document.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gltf_builder.h"
#include "quarlo/anim/gltf_import.h"

namespace quarlo::anim {
namespace {

using nlohmann::json;
using testing::GltfBuilder;

std::vector<uint8_t> u8s(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

// A document with one triangle mesh under one node.
GltfBuilder triangle() {
  GltfBuilder b;
  const uint32_t mesh = b.triangle_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0});
  b.add("nodes", {{"mesh", mesh}});
  return b;
}

Result<gltf::Document> parse(const std::vector<uint8_t>& bytes) { return gltf::parse_gltf(bytes); }

void store_u32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

TEST(GltfReader, ReadsJsonAndGlb) {
  GltfBuilder b = triangle();
  auto glb = parse(b.glb());
  ASSERT_TRUE(glb.ok()) << glb.error();
  ASSERT_TRUE(glb->bin.has_value());
  EXPECT_EQ(glb->bin->size(), b.bin.size());
  EXPECT_FALSE(glb->buffers[0].uri.has_value());
  auto text = parse(b.gltf_external("a.bin"));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text->buffers[0].uri, "a.bin");
  EXPECT_FALSE(text->bin.has_value());
  ASSERT_EQ(text->meshes.size(), 1u);
  EXPECT_EQ(text->meshes[0].primitives[0].mode, gltf::PrimitiveMode::Triangles);
}

TEST(GltfReader, RefusesDamagedFiles) {
  GltfBuilder b = triangle();
  const std::vector<uint8_t> glb = b.glb();
  std::vector<uint8_t> truncated(glb.begin(), glb.begin() + 30);
  std::vector<uint8_t> chunk_past_end = glb;
  store_u32(chunk_past_end, 12, 1u << 30);
  std::vector<uint8_t> header_past_end = glb;
  store_u32(header_past_end, 8, static_cast<uint32_t>(glb.size() + 4));
  std::vector<uint8_t> bin_past_end = glb;
  const uint32_t json_len = glb[12] | glb[13] << 8 | glb[14] << 16 | glb[15] << 24;
  store_u32(bin_past_end, 20 + json_len, 0xFFFFFFF0u);

  auto with = [&](auto edit) {
    GltfBuilder c = triangle();
    edit(c.doc);
    return c.gltf_external("a.bin");
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"glb_header_only", u8s({'g', 'l', 'T', 'F', 2, 0})},
      {"truncated_glb", truncated},
      {"chunk_length_past_end", chunk_past_end},
      {"header_length_past_end", header_past_end},
      {"bin_chunk_past_end", bin_past_end},
      {"glb_version_1", [&] { auto v = glb; store_u32(v, 4, 1); return v; }()},
      {"bad_json", testing::text_bytes("{\"asset\": ")},
      {"not_an_object", testing::text_bytes("[1, 2]")},
      {"no_asset", testing::text_bytes("{}")},
      {"version_1", testing::text_bytes(R"({"asset": {"version": "1.0"}})")},
      {"required_extension", with([](json& j) { j["extensionsRequired"] = {"KHR_draco_mesh_compression"}; })},
      {"accessor_past_view", with([](json& j) { j["accessors"][0]["count"] = 4; })},
      {"accessor_offset_past_view", with([](json& j) { j["accessors"][0]["byteOffset"] = 4; })},
      {"accessor_count_overflows", with([](json& j) { j["accessors"][0]["count"] = uint64_t{1} << 62; })},
      {"view_past_buffer", with([](json& j) { j["bufferViews"][0]["byteLength"] = 40; })},
      {"stride_narrower_than_element", with([](json& j) { j["bufferViews"][0]["byteStride"] = 8; })},
      {"view_names_no_buffer", with([](json& j) { j["bufferViews"][0]["buffer"] = 1; })},
      {"accessor_names_no_view", with([](json& j) { j["accessors"][0]["bufferView"] = 7; })},
      {"negative_index", with([](json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = -1; })},
      {"node_names_no_mesh", with([](json& j) { j["nodes"][0]["mesh"] = 3; })},
      {"child_names_no_node", with([](json& j) { j["nodes"][0]["children"] = {5}; })},
      {"bad_component_type", with([](json& j) { j["accessors"][0]["componentType"] = 5124; })},
      {"sparse_indices_past_view",
       with([](json& j) {
         j["accessors"][0]["sparse"] = {{"count", 3},
                                        {"indices", {{"bufferView", 0}, {"byteOffset", 30}, {"componentType", 5125}}},
                                        {"values", {{"bufferView", 0}}}};
       })},
      {"self_child", with([](json& j) { j["nodes"][0]["children"] = {0}; })},
      {"cyclic_nodes", with([](json& j) {
         j["nodes"].push_back({{"children", {2}}});
         j["nodes"].push_back({{"children", {1}}});
       })},
      {"bad_interpolation",
       with([](json& j) {
         j["animations"] = {{{"channels", json::array()},
                             {"samplers", {{{"input", 0}, {"output", 0}, {"interpolation", "SMOOTH"}}}}}};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    auto imported = import_gltf(c.bytes, [](std::string_view) -> Result<std::vector<uint8_t>> { return err("unused"); });
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error().rfind("not a glTF 2.0 file: ", 0), 0u) << imported.error();
  }
}

TEST(GltfReader, DeepHierarchiesAreWalkedWithoutRecursion) {
  GltfBuilder b;
  const uint32_t mesh = b.triangle_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0});
  const uint32_t depth = 20000;
  for (uint32_t i = 0; i < depth; ++i) {
    json node = {{"translation", {0, 0.001, 0}}};
    if (i + 1 < depth) node["children"] = {i + 1};
    else node["mesh"] = mesh;
    b.add("nodes", node);
  }
  auto r = import_gltf(b.glb(), nullptr);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NEAR(r->vertices[0].position.z, 20, 1e-2);  // glTF y is engine z
}

TEST(GltfReader, AccessorConversions) {
  GltfBuilder b;
  // interleaved: a VEC2 of normalised unsigned shorts and a VEC2 of normalised signed bytes, stride 8
  std::vector<uint8_t> inter = {0xFF, 0xFF, 0x00, 0x00, 0x81, 0x7F, 0, 0, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0xC1, 0, 0};
  const uint32_t view = b.view(inter, 8);
  b.add("accessors", {{"bufferView", view}, {"componentType", 5123}, {"normalized", true}, {"count", 2}, {"type", "VEC2"}});
  b.add("accessors", {{"bufferView", view}, {"byteOffset", 4}, {"componentType", 5120}, {"normalized", true},
                      {"count", 2}, {"type", "VEC2"}});
  // sparse over no view: zeros, with elements 2 and 0 replaced
  const uint32_t idx = b.view(u8s({2, 0, 0, 0}));
  const uint32_t vals = b.view(testing::bytes_of({5, 7}));
  b.add("accessors", {{"componentType", 5126}, {"count", 4}, {"type", "SCALAR"},
                      {"sparse", {{"count", 2}, {"indices", {{"bufferView", idx}, {"componentType", 5123}}},
                                  {"values", {{"bufferView", vals}}}}}});
  // the same with an index past the count
  const uint32_t bad_idx = b.view(u8s({9, 0, 0, 0}));
  b.add("accessors", {{"componentType", 5126}, {"count", 4}, {"type", "SCALAR"},
                      {"sparse", {{"count", 2}, {"indices", {{"bufferView", bad_idx}, {"componentType", 5123}}},
                                  {"values", {{"bufferView", vals}}}}}});
  // no elements over a view
  b.add("accessors", {{"bufferView", vals}, {"componentType", 5126}, {"count", 0}, {"type", "SCALAR"}});
  json j = b.doc;
  j["buffers"] = {{{"byteLength", b.bin.size()}}};
  auto doc = gltf::parse_gltf(testing::glb_bytes(j.dump(), &b.bin));
  ASSERT_TRUE(doc.ok()) << doc.error();
  const gltf::BufferData data = {*doc->bin};

  auto shorts = gltf::read_floats(*doc, data, 0, 2);
  ASSERT_TRUE(shorts.ok()) << shorts.error();
  EXPECT_EQ(*shorts, (std::vector<float>{1, 0, 0x8000 / 65535.0f, 1}));
  auto bytes = gltf::read_floats(*doc, data, 1, 2);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, (std::vector<float>{-1, 1, 0, -63 / 127.0f}));  // -128 and -127 both read as -1
  auto sparse = gltf::read_floats(*doc, data, 2, 1);
  ASSERT_TRUE(sparse.ok()) << sparse.error();
  EXPECT_EQ(*sparse, (std::vector<float>{7, 0, 5, 0}));
  auto past = gltf::read_floats(*doc, data, 3, 1);
  ASSERT_FALSE(past.ok());
  EXPECT_NE(past.error().find("sparse index 9"), std::string::npos) << past.error();
  auto none = gltf::read_floats(*doc, data, 4, 1);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(gltf::read_floats(*doc, data, 0, 3).ok()) << "a VEC2 is not read as a VEC3";
  EXPECT_FALSE(gltf::read_uints(*doc, data, 0, 2).ok()) << "normalised values are not integers";
  EXPECT_FALSE(gltf::read_floats(*doc, {std::vector<uint8_t>(4)}, 0, 2).ok()) << "data shorter than the view";
}

TEST(GltfReader, NodeTransformsComposeAndDecompose) {
  GltfBuilder b;
  const float h = std::sqrt(0.5f);
  b.add("nodes", {{"translation", {1, 2, 3}}, {"rotation", {0, 0, h, h}}, {"scale", {2, 2, 2}}});
  b.add("nodes", {{"matrix", {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}}});
  auto doc = gltf::parse_gltf(b.gltf_external("x.bin"));
  ASSERT_TRUE(doc.ok()) << doc.error();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(doc->nodes[0].matrix[i], doc->nodes[1].matrix[i], 1e-6) << i;
  const Transform& t = doc->nodes[1].trs;
  EXPECT_EQ(t.translation, (Vec3{1, 2, 3}));
  EXPECT_NEAR(t.scale.x, 2, 1e-6);
  EXPECT_NEAR(t.scale.z, 2, 1e-6);
  EXPECT_NEAR(t.rotation.z, h, 1e-6);
  EXPECT_NEAR(t.rotation.w, h, 1e-6);
}

}  // namespace
}  // namespace quarlo::anim
