#include "quarlo/anim/gltf_import.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gltf_builder.h"

namespace quarlo::anim {
namespace {

using nlohmann::json;
using testing::GltfBuilder;

const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};

Result<AnimModel> import_glb(const GltfBuilder& b) { return import_gltf(b.glb(), nullptr); }

std::vector<uint8_t> fail_read(std::string_view) { return {}; }

void expect_vec(Vec3 got, Vec3 want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Posed model position of vertex v under the model's skinning matrices at the rest pose.
Vec3 skinned(const AnimModel& m, const ModelVertex& v) {
  std::vector<Affine> globals, skins;
  m.skeleton.global_transforms(m.skeleton.rest_pose(), globals);
  m.skeleton.skin_matrices(globals, skins);
  Vec3 out;
  for (int k = 0; k < 4; ++k) {
    const Vec3 p = skins[v.joints[k]].transform_point(v.position);
    out = {out.x + p.x * v.weights[k], out.y + p.y * v.weights[k], out.z + p.z * v.weights[k]};
  }
  return out;
}

TEST(GltfImport, BuffersFromDataUrisFilesAndTheBinaryChunk) {
  GltfBuilder b;
  b.add("nodes", {{"mesh", b.triangle_mesh(tri)}});
  int calls = 0;
  std::string asked;
  auto reader = [&](std::string_view uri) -> Result<std::vector<uint8_t>> {
    ++calls;
    asked = std::string(uri);
    return b.bin;
  };
  auto inline_uri = import_gltf(b.gltf_data_uri(), reader);
  ASSERT_TRUE(inline_uri.ok()) << inline_uri.error();
  EXPECT_EQ(calls, 0);
  auto external = import_gltf(b.gltf_external("parts/body%20a.bin"), reader);
  ASSERT_TRUE(external.ok()) << external.error();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked, "parts/body%20a.bin");  // as written: no decoding, no path handling
  auto glb = import_glb(b);
  ASSERT_TRUE(glb.ok()) << glb.error();
  EXPECT_EQ(glb->vertices.size(), 3u);

  auto refused = import_gltf(b.gltf_external("gone.bin"),
                             [](std::string_view) -> Result<std::vector<uint8_t>> { return err("no such file"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "buffer gone.bin: no such file");
}

TEST(GltfImport, BufferFailures) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(GltfBuilder&)> file;
    std::size_t data_size;
    std::string want;  // empty: accepted
  } cases[] = {
      {"json_without_uri", [](GltfBuilder& b) {
         json j = b.doc;
         j["buffers"] = {{{"byteLength", b.bin.size()}}};
         return testing::text_bytes(j.dump());
       }, 0, "a buffer names the GLB binary chunk, which is missing"},
      {"short_file", [](GltfBuilder& b) { return b.gltf_external("a.bin"); }, 96, "buffer 0 holds 96 bytes, 100 declared"},
      {"exact_file", [](GltfBuilder& b) { return b.gltf_external("a.bin"); }, 100, ""},
      {"longer_file", [](GltfBuilder& b) { return b.gltf_external("a.bin"); }, 104, ""},
      {"bad_data_uri", [](GltfBuilder& b) {
         json j = b.doc;
         j["buffers"] = {{{"byteLength", b.bin.size()}, {"uri", "data:application/octet-stream,AAAA"}}};
         return testing::text_bytes(j.dump());
       }, 0, "a data URI that is not base64 (application/octet-stream)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GltfBuilder b;
    b.add("nodes", {{"mesh", b.triangle_mesh(tri)}});
    b.bin.resize(100);  // a declared length of 100: the triangle's bytes and padding
    const std::size_t size = c.data_size;
    auto r = import_gltf(c.file(b), [&](std::string_view) -> Result<std::vector<uint8_t>> {
      std::vector<uint8_t> d = b.bin;
      d.resize(size);
      return d;
    });
    if (c.want.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.want);
    }
  }
}

TEST(GltfImport, PrimitivesAndIndices) {
  {
    GltfBuilder b;
    const uint32_t pos = b.floats(tri, "VEC3");
    b.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"mode", 3}}}}});
    b.add("nodes", {{"mesh", 0}});
    auto r = import_glb(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no triangle mesh in the file");
  }
  {
    GltfBuilder b;
    b.add("nodes", {{"mesh", b.triangle_mesh(tri, {0, 1, 2, 2, 1})}});
    auto r = import_glb(b);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->triangle_count(), 1u);
    EXPECT_EQ(r->indices, (std::vector<uint32_t>{0, 1, 2}));
  }
  {
    GltfBuilder b;
    b.triangle_mesh(tri);  // mesh 0, never used by a node
    b.add("nodes", {{"mesh", b.triangle_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0, 4, 4, 0, 5, 5, 0, 6, 6, 0},
                                             {0, 1, 9})}});
    auto r = import_glb(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "mesh 1 indexes past its vertices");
  }
  {
    GltfBuilder b;  // two indices: the vertices stay and the slot gets an empty range
    b.add("nodes", {{"mesh", b.triangle_mesh(tri, {0, 1})}});
    auto r = import_glb(b);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->vertices.size(), 3u);
    EXPECT_EQ(r->ranges, (std::vector<MaterialRange>{{0, 0, 0}}));
  }
}

TEST(GltfImport, SkinWeights) {
  const std::vector<uint32_t> remap = {2, 1, 0};
  struct Case {
    const char* name;
    std::array<float, 4> w;
    std::array<uint16_t, 4> j;
    SkinInfluence want;
  } cases[] = {
      {"kept", {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, {{2, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}},
      {"scaled", {2, 2, 0, 0}, {0, 1, 0, 0}, {{2, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}},
      {"all_zero", {0, 0, 0, 0}, {1, 1, 1, 1}, {{0, 0, 0, 0}, {1, 0, 0, 0}}},
      {"negative", {-1, 0, 0, 0}, {1, 1, 1, 1}, {{0, 0, 0, 0}, {1, 0, 0, 0}}},
      {"negative_clamped", {1, -0.5f, 0, 0}, {1, 2, 0, 0}, {{1, 0, 0, 0}, {1, 0, 0, 0}}},
      {"nan_counts_zero", {NAN, 1, 0, 0}, {0, 0, 0, 0}, {{0, 2, 0, 0}, {0, 1, 0, 0}}},
      {"past_the_remap", {1, 0, 0, 0}, {7, 0, 0, 0}, {{0, 0, 0, 0}, {1, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_skin_weights(c.w, c.j, remap), c.want);
  }
}

TEST(GltfImport, ComputedNormalsAndTheAxisTurn) {
  GltfBuilder b;  // a flat quad in the x-y plane, counter-clockwise seen from +z, without normals
  b.add("nodes", {{"mesh", b.triangle_mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3})}});
  b.add("nodes", {{"mesh", b.triangle_mesh({1, 2, 3, 1, 2, 3, 1, 2, 3}, {},
                                           {{"NORMAL", b.floats({0, 1, 0, 0, 1, 0}, "VEC3")}})}});
  auto r = import_glb(b);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->vertices.size(), 7u);
  for (int i = 0; i < 4; ++i) expect_vec(r->vertices[i].normal, {1, 0, 0});  // glTF +z is engine +x
  expect_vec(r->vertices[4].position, {3, 1, 2});                            // glTF (1, 2, 3)
  expect_vec(r->vertices[4].normal, {0, 0, 1});                              // glTF +y is engine +z
  expect_vec(r->vertices[6].normal, {0, 0, 1});  // a NORMAL list shorter than POSITION: glTF +y
  // no skin: the single joint "root", every vertex bound to it fully
  ASSERT_EQ(r->skeleton.joints.size(), 1u);
  EXPECT_EQ(r->skeleton.joints[0].name, "root");
  for (const ModelVertex& v : r->vertices) {
    EXPECT_EQ(v.joints, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(v.weights, (std::array<float, 4>{1, 0, 0, 0}));
    expect_vec(skinned(*r, v), v.position);  // the root's skinning matrix is the identity
  }
}

TEST(GltfImport, MaterialSlotsAndRepeatedMeshes) {
  GltfBuilder b;
  b.add("materials", {{"name", "skin"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.25, 1, 1}}}}});
  const uint32_t p0 = b.floats(tri, "VEC3");
  json prims = json::array({{{"attributes", {{"POSITION", p0}}}},
                            {{"attributes", {{"POSITION", p0}}}, {"material", 0}},
                            {{"attributes", {{"POSITION", p0}}}}});
  const uint32_t mesh = b.add("meshes", {{"primitives", prims}});
  b.add("nodes", {{"mesh", mesh}});
  b.add("nodes", {{"mesh", mesh}, {"translation", {0, 0, 10}}});  // the same mesh, placed again
  auto r = import_glb(b);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->materials.size(), 2u);
  EXPECT_EQ(r->materials[0].name, "skin");
  EXPECT_EQ(r->materials[0].base_color, (std::array<float, 4>{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(r->materials[1].name, "default");
  EXPECT_EQ(r->materials[1].base_color, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(r->ranges, (std::vector<MaterialRange>{{0, 6, 0}, {6, 12, 1}}));
  ASSERT_EQ(r->vertices.size(), 18u);
  expect_vec(r->vertices[9].position, {10, 0, 0});  // second node's copy: glTF z 10 is engine x 10
  EXPECT_EQ(r->indices[0], 3u);                     // slot 0 holds the second primitive of the first copy
}

// A skinned arm: upper arm (node 1) under a body node scaled by `root_scale`, an unjointed elbow pad
// node between it and the forearm, the hand, a sword under the hand and a prop at the scene root. The skin
// lists [hand, forearm, upper arm].
GltfBuilder arm(float root_scale = 1, bool name_joints = true) {
  GltfBuilder b;
  // nodes: 0 body, 1 upper, 2 pad, 3 forearm, 4 hand, 5 sword, 6 skinned mesh, 7 prop
  b.add("nodes", {{"name", "body"}, {"children", {1}}, {"scale", {root_scale, root_scale, root_scale}}});
  b.add("nodes", {{"name", "upper"}, {"children", {2}}, {"translation", {0, 1, 0}}});
  b.add("nodes", {{"name", "pad"}, {"children", {3}}});
  json forearm = {{"children", {4}}, {"translation", {0, 1, 0}}};
  if (name_joints) forearm["name"] = "forearm";
  b.add("nodes", forearm);
  b.add("nodes", {{"name", "hand"}, {"children", {5}}, {"translation", {0, 1, 0}}});
  b.add("nodes", {{"name", "sword"}, {"mesh", 1}, {"translation", {0.5, 0, 0}}});
  b.add("nodes", {{"name", "arm mesh"}, {"mesh", 0}, {"skin", 0}});
  b.add("nodes", {{"name", "prop"}, {"mesh", 1}, {"translation", {0, 0, 3}}});
  // bind globals (glTF): upper y 1, forearm y 2, hand y 3 (times root_scale)
  auto inv_at = [&](float y) {
    const float s = 1 / root_scale;
    return std::vector<float>{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, -y, 0, 1};
  };
  std::vector<float> ibm;
  for (float y : {3.0f, 2.0f, 1.0f}) {
    auto m = inv_at(y);
    ibm.insert(ibm.end(), m.begin(), m.end());
  }
  const std::vector<float> skin_pos = {0, 3 * root_scale, 0, 0.1f, 2 * root_scale, 0, 0, 1 * root_scale, 0};
  b.triangle_mesh(skin_pos, {},
                  {{"JOINTS_0", b.uints({0, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0}, "VEC4", 5121)},
                   {"WEIGHTS_0", b.floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0}, "VEC4")}});
  b.triangle_mesh(tri);
  b.add("skins", {{"joints", {4, 3, 1}}, {"inverseBindMatrices", b.floats(ibm, "MAT4")}});
  return b;
}

TEST(GltfImport, SkeletonFromTheSkin) {
  auto r = import_glb(arm());
  ASSERT_TRUE(r.ok()) << r.error();
  const Skeleton& s = r->skeleton;
  ASSERT_EQ(s.joints.size(), 3u);
  EXPECT_EQ(s.joints[0].name, "upper");
  EXPECT_EQ(s.joints[1].name, "forearm");
  EXPECT_EQ(s.joints[2].name, "hand");
  EXPECT_EQ(s.joints[0].parent, std::nullopt);
  EXPECT_EQ(s.joints[1].parent, 0u);  // the pad node between them is skipped
  EXPECT_EQ(s.joints[2].parent, 1u);
  EXPECT_EQ(s.joints[1].rest.translation, (Vec3{0, 1, 0}));  // its own local transform, the pad not folded in
  // nodes in file order: the sword (0..2), the skinned arm (3..5), the prop (6..8)
  // the skinned vertices name skin positions: position 0 (hand) is joint 2
  EXPECT_EQ(r->vertices[3].joints[0], 2u);
  EXPECT_EQ(r->vertices[4].joints[0], 1u);
  EXPECT_EQ((r->vertices[5].joints), (std::array<uint8_t, 4>{0, 1, 0, 0}));
  // at the rest pose every skinned vertex stays where the import put it
  for (int i = 3; i < 6; ++i) expect_vec(skinned(*r, r->vertices[i]), r->vertices[i].position);
  expect_vec(r->vertices[3].position, {0, 0, 3});
  // the sword rides the hand and sits where the file places it: glTF (0.5, 3, 0) -> engine (0, 0.5, 3)
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->vertices[i].joints[0], 2u);
  expect_vec(skinned(*r, r->vertices[0]), {0, 0.5f, 3});
  // the prop at the scene root rides joint 0 at its file place: glTF (0, 0, 3) -> engine (3, 0, 0)
  for (int i = 6; i < 9; ++i) EXPECT_EQ(r->vertices[i].joints[0], 0u);
  expect_vec(skinned(*r, r->vertices[6]), {3, 0, 0});

  // capsules: the joints owning vertices have one, in their own bind space
  ASSERT_EQ(r->capsules.size(), 3u);
  EXPECT_TRUE(r->capsules[0] && r->capsules[1] && r->capsules[2]);
}

TEST(GltfImport, RootScaleAndGeneratedNames) {
  auto r = import_glb(arm(0.01f, false));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->skeleton.joints[1].name, "joint3");  // the node's index in the file, not the joint's
  std::vector<Affine> globals;
  r->skeleton.global_transforms({}, globals);
  // the hand at 1/100 size: glTF y 0.03 becomes engine z 0.03
  expect_vec(globals[2].transform_point({0, 0, 0}), {0, 0, 0.03f}, 1e-6f);
  expect_vec(skinned(*r, r->vertices[3]), {0, 0, 0.03f}, 1e-6f);
  expect_vec(skinned(*r, r->vertices[0]), {0, 0.005f, 0.03f}, 1e-6f);  // the sword shrinks with it  // the sword shrinks with it
}

TEST(GltfImport, JointLimit) {
  for (uint32_t n : {255u, 256u}) {
    SCOPED_TRACE(n);
    GltfBuilder b;
    std::vector<uint32_t> joints;
    for (uint32_t i = 0; i < n; ++i) joints.push_back(b.add("nodes", json::object()));
    b.add("nodes", {{"mesh", b.triangle_mesh(tri)}, {"skin", 0}});
    b.add("skins", {{"joints", joints}});
    auto r = import_glb(b);
    if (n == 255) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->skeleton.joints.size(), 255u);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "256 joints; a model may have at most 255");
    }
  }
}

TEST(GltfImport, ShortJointListsRideTheNodesJoint) {
  GltfBuilder b;
  b.add("nodes", json::object());
  b.add("nodes", {{"children", {0}}});
  const uint32_t mesh = b.triangle_mesh(tri, {}, {{"JOINTS_0", b.uints({0, 0, 0, 0}, "VEC4", 5121)},
                                                  {"WEIGHTS_0", b.floats({1, 0, 0, 0}, "VEC4")}});
  b.add("nodes", {{"mesh", mesh}, {"skin", 0}});
  b.add("skins", {{"joints", {0, 1}}});  // node 1 is the parent: joint 0
  auto r = import_glb(b);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->vertices[0].joints[0], 1u);  // skin position 0 is node 0, joint 1
  EXPECT_EQ(r->vertices[1].joints[0], 0u);  // past the list: the skinned node's ride joint
  EXPECT_EQ(r->vertices[2].weights, (std::array<float, 4>{1, 0, 0, 0}));
}

// The arm with animations added: `edit` fills the list.
Result<AnimModel> with_animations(const std::function<void(GltfBuilder&)>& edit, ImportLeftOut* left_out = nullptr) {
  GltfBuilder b = arm();
  edit(b);
  return import_gltf(b.glb(), nullptr, left_out);
}

TEST(GltfImport, Clips) {
  ImportLeftOut left_out;
  auto r = with_animations([](GltfBuilder& b) {
    const uint32_t t1 = b.floats({0, 1.25f}, "SCALAR"), t2 = b.floats({0, 0.8f}, "SCALAR");
    const uint32_t tr = b.floats({1, 2, 3, 4, 5, 6}, "VEC3");
    const uint32_t empty_in = b.add("accessors", {{"componentType", 5126}, {"count", 0}, {"type", "SCALAR"}});
    json samplers = {{{"input", t1}, {"output", tr}}, {{"input", t2}, {"output", tr}, {"interpolation", "STEP"}},
                     {{"input", empty_in}, {"output", tr}}};
    b.add("animations", {{"name", "walk"},
                         {"samplers", samplers},
                         {"channels", {{{"sampler", 0}, {"target", {{"node", 4}, {"path", "translation"}}}},
                                       {{"sampler", 1}, {"target", {{"node", 1}, {"path", "scale"}}}},
                                       {{"sampler", 2}, {"target", {{"node", 3}, {"path", "scale"}}}},  // no keys
                                       {{"sampler", 0}, {"target", {{"node", 2}, {"path", "translation"}}}},  // not a joint
                                       {{"sampler", 0}, {"target", {{"node", 4}, {"path", "weights"}}}}}}});
    b.add("animations", {{"samplers", {{{"input", t1}, {"output", tr}}}},
                         {"channels", {{{"sampler", 0}, {"target", {{"node", 5}, {"path", "translation"}}}}}}});
  }, &left_out);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(left_out.non_joint_channels, 2u) << "the pad's and the sword's; a weights channel is no node's";
  ASSERT_EQ(r->clips.size(), 2u);
  const AnimClip& walk = r->clips[0];
  EXPECT_EQ(walk.name, "walk");
  EXPECT_FLOAT_EQ(walk.duration, 1.25f);
  ASSERT_EQ(walk.channels.size(), 2u);
  EXPECT_EQ(walk.channels[0].joint, 2u);  // the hand
  EXPECT_EQ(walk.channels[0].values[0], (Vec4{1, 2, 3, 0}));  // unturned
  EXPECT_EQ(walk.channels[1].path, ChannelPath::Scale);
  EXPECT_EQ(walk.channels[1].interpolation, Interpolation::Step);
  EXPECT_EQ(r->clips[1].name, "clip2");
  EXPECT_TRUE(r->clips[1].channels.empty());  // the sword is not a joint
  EXPECT_FLOAT_EQ(r->clips[1].duration, 0);
  EXPECT_EQ(r->clip_index("clip2"), 1u);
}

TEST(GltfImport, ClipsWithTooFewValues) {
  auto r = with_animations([](GltfBuilder& b) {
    const uint32_t t = b.floats({0, 1, 2, 3}, "SCALAR");
    std::vector<float> eleven(44, 0.5f);
    const uint32_t out = b.floats(eleven, "VEC4");
    b.add("animations", {{"samplers", json::array()}, {"channels", json::array()}});
    b.add("animations", {{"samplers", {{{"input", t}, {"output", out}, {"interpolation", "CUBICSPLINE"}}}},
                         {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}}});
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "animation 1 has fewer values than keys");
}

TEST(GltfImport, ClipsOfAModelWithoutSkin) {
  GltfBuilder b;
  b.add("nodes", {{"mesh", b.triangle_mesh(tri)}});
  const uint32_t t = b.floats({0, 1}, "SCALAR"), v = b.floats({0, 0, 0, 1, 1, 1}, "VEC3");
  b.add("animations", {{"name", "spin"}, {"samplers", {{{"input", t}, {"output", v}}}},
                       {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}});
  auto r = import_glb(b);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->clips.size(), 1u);
  EXPECT_EQ(r->clips[0].name, "spin");
  EXPECT_TRUE(r->clips[0].channels.empty());
}

TEST(GltfImport, WhatTheFileHoldsAndTheModelLeavesOutIsCounted) {
  GltfBuilder b;
  b.add("images", {{"uri", "skin.png"}});
  b.add("images", {{"uri", "skin_normal.png"}});
  b.add("textures", {{"source", 0}});
  b.add("materials", {{"name", "skin"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
  b.add("materials", {{"name", "plain"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}});
  b.add("materials", {{"name", "bumpy"}, {"normalTexture", {{"index", 0}}}});
  b.add("nodes", {{"mesh", b.triangle_mesh(tri, {}, json::object(), 1)}});
  const json uvs = {{"TEXCOORD_0", b.floats({0, 0, 1, 0, 0, 1}, "VEC2")}};
  b.add("nodes", {{"mesh", b.triangle_mesh(tri, {}, uvs, 1)}});
  const uint32_t t = b.floats({0, 1}, "SCALAR"), v = b.floats({0, 0, 0, 1, 1, 1}, "VEC3");
  b.add("animations", {{"samplers", {{{"input", t}, {"output", v}}}},
                       {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}});
  ImportLeftOut left_out;
  auto r = import_gltf(b.glb(), nullptr, &left_out);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(left_out.images, 2u);
  EXPECT_EQ(left_out.textured_materials, 2u) << "the plain material's colour is used";
  EXPECT_EQ(left_out.non_joint_channels, 1u);
  EXPECT_EQ(left_out.primitives_without_uvs, 1u) << "the second mesh has its texture coordinates";
  EXPECT_EQ(r->vertices[0].uv, (math::Vec2{0, 0}));
  EXPECT_EQ(r->vertices[4].uv, (math::Vec2{1, 0})) << "read where the file has them";

  const struct {
    ImportLeftOut counts;
    std::vector<std::string> lines;
  } cases[] = {
      {{0, 0, 0}, {}},
      {{2, 1, 0}, {"2 images and 1 material in the file are not used: give the model a material"}},
      {{1, 0, 0}, {"1 image in the file is not used: give the model a material"}},
      {{0, 1, 0}, {"1 material in the file is not used: give the model a material"}},
      {{0, 3, 1},
       {"3 materials in the file are not used: give the model a material",
        "1 animation channel targets a node that is not a joint: left out"}},
      {{0, 0, 4}, {"4 animation channels target nodes that are not joints: left out"}},
      {{0, 0, 0, 1}, {"1 mesh primitive has no texture coordinates: a textured material draws it in one flat colour"}},
      {{0, 0, 0, 3},
       {"3 mesh primitives have no texture coordinates: a textured material draws them in one flat colour"}},
  };
  for (const auto& c : cases) EXPECT_EQ(left_out_lines(c.counts), c.lines);
}

TEST(GltfImport, ImportedCharacterPoses) {
  const std::vector<uint8_t> glb = testing::character_glb(60, 600, 2);
  auto r = import_gltf(glb, fail_read);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->skeleton.joints.size(), 60u);
  EXPECT_EQ(r->clips.size(), 2u);
  EXPECT_EQ(r->triangle_count(), 200u);
  // the generated binds are the rest globals: the rest pose leaves every vertex in place
  for (std::size_t i = 0; i < r->vertices.size(); i += 37) expect_vec(skinned(*r, r->vertices[i]), r->vertices[i].position, 1e-4f);
  for (std::size_t j = 0; j < 60; ++j) EXPECT_TRUE(r->capsules[j].has_value()) << j;
}

TEST(GltfImport, SparseIndexPastTheCountIsRefused) {
  GltfBuilder b;
  const uint32_t pos = b.floats(tri, "VEC3");
  const uint32_t idx = b.view({5, 0, 0, 0});
  const uint32_t vals = b.view(testing::bytes_of({1, 1, 1}));
  b.doc["accessors"][pos]["sparse"] = {{"count", 1},
                                       {"indices", {{"bufferView", idx}, {"componentType", 5123}}},
                                       {"values", {{"bufferView", vals}}}};
  b.add("meshes", {{"primitives", {{{"attributes", {{"POSITION", pos}}}}}}});
  b.add("nodes", {{"mesh", 0}});
  auto r = import_glb(b);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("not a glTF 2.0 file: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace quarlo::anim
