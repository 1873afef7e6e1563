// The CPU half of the billboards and decals: list order, runs, sorting and the quads' vertices.
#include <gtest/gtest.h>

#include "world3d_sprites.h"

namespace quarlo::renderer {
namespace {

// Made-up handles with different slots. plan_sprites gets no texture cache, so they serve here
// just to tell runs apart.
constexpr TextureHandle kA{1, 1}, kB{2, 1};

// Sets a camera at the origin looking along +x. Without one, plan_sprites plans nothing, as the
// last test shows.
render::World3dFrame frame_with_camera() {
  render::World3dFrame f;
  f.set_camera({0, 0, 0, 0, 0, render::default_fov});
  return f;
}

render::Billboard billboard(TextureHandle t, float x, uint8_t blend = 0) {
  render::Billboard b;
  b.texture = t;
  b.x = x;
  b.blend = blend;
  return b;
}

TEST(World3dSprites, CutoutRunsKeepFrameOrder) {
  render::World3dFrame f = frame_with_camera();
  // Textures A, A, B, A give three runs, because only neighbours are merged. The last A is not
  // pulled forward past B. At six vertices a quad the runs start at 0, 12 and 18.
  for (TextureHandle t : {kA, kA, kB, kA}) f.push_billboard(billboard(t, 5));
  SpritePlan plan;
  plan_sprites(f, plan);
  const std::vector<SpriteRunPlan>& runs = plan.lists[kCutoutList];
  ASSERT_EQ(runs.size(), 3u);
  struct Want {
    uint32_t first, count;
    TextureHandle t;
  } want[] = {{0, 12, kA}, {12, 6, kB}, {18, 6, kA}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].first, want[i].first);
    EXPECT_EQ(runs[i].count, want[i].count);
    EXPECT_EQ(runs[i].texture, want[i].t);
  }
  EXPECT_EQ(plan.vertices.size(), 24u);
  EXPECT_FLOAT_EQ(runs[0].box.min.x, 5);
  EXPECT_FLOAT_EQ(runs[0].box.max.z, 1) << "the joint box of the run's quads";
}

// Mixes all three lists in one frame. The vertices are laid out by list: 6 for the cutout
// billboard, then 12 for the two kept decals from index 6, then 24 for the four blended billboards
// from index 18.
TEST(World3dSprites, BlendedBillboardsFarFirstAfterDecals) {
  render::World3dFrame f = frame_with_camera();
  f.push_billboard(billboard(kA, 10, 1));
  f.push_billboard(billboard(kB, 2, 2));
  f.push_billboard(billboard(kA, 3, 0));  // cutout: its own list
  f.push_billboard(billboard(kB, 5, 1));
  f.push_billboard(billboard(kA, 5, 2));  // as far as the one before: stays after it
  render::Decal d;
  d.texture = kB;
  d.nx = -1, d.nz = 0;
  f.push_decal(d);
  render::Decal flat = d;
  flat.nx = 0;  // a zero normal: dropped
  f.push_decal(flat);
  render::Decal cut = d;
  cut.blend = 0;  // cutout decals draw as alpha
  f.push_decal(cut);
  SpritePlan plan;
  plan_sprites(f, plan);
  ASSERT_EQ(plan.lists[kCutoutList].size(), 1u);
  ASSERT_EQ(plan.lists[kDecalList].size(), 1u) << "two alpha decals of one texture, the zero normal dropped";
  EXPECT_EQ(plan.lists[kDecalList][0].first, 6u);
  EXPECT_EQ(plan.lists[kDecalList][0].count, 12u);
  EXPECT_EQ(plan.lists[kDecalList][0].blend, 1);
  const std::vector<SpriteRunPlan>& blended = plan.lists[kBlendedList];
  ASSERT_EQ(blended.size(), 4u);
  float xs[4];
  for (size_t i = 0; i < 4; ++i) {
    // Each blended billboard is a run of its own here, since neighbours in the sorted order differ
    // in texture. The farthest comes first so that nearer ones blend over it.
    EXPECT_EQ(blended[i].first, 18 + 6 * i);
    // A billboard facing this camera has one x for all its corners, so the first vertex is enough
    // to tell its distance.
    xs[i] = plan.vertices[blended[i].first].position[0];
  }
  EXPECT_FLOAT_EQ(xs[0], 10);
  EXPECT_FLOAT_EQ(xs[1], 5);
  EXPECT_EQ(blended[1].texture, kB) << "equal distances keep frame order";
  EXPECT_EQ(blended[2].texture, kA);
  EXPECT_FLOAT_EQ(xs[3], 2);
}

TEST(World3dSprites, QuadCornersAndCellUvs) {
  render::World3dFrame f = frame_with_camera();
  render::Billboard b = billboard(kA, 5);
  // With cells = 4 the texture is a 4 x 4 grid, and cell 5 is column 5 % 4 = 1, row 5 / 4 = 1. Its
  // u and v therefore both run from 0.25 to 0.5. The width is centred on the position, giving y of
  // 1 and -1, while the height rises from it, giving z of 0 to 3.
  b.w = 2, b.h = 3, b.cells = 4, b.cell = 5, b.light = 0.5f, b.emissive = 2;
  f.push_billboard(b);
  render::Billboard whole = billboard(kB, 6);
  f.push_billboard(whole);
  SpritePlan plan;
  plan_sprites(f, plan);
  ASSERT_EQ(plan.vertices.size(), 12u);
  // Corners 0, 1, 2, 0, 2, 3: bottom-left (+y, since the camera looks along +x), bottom-right, top-right.
  struct Want {
    float y, z, u, v;
  } want[] = {{1, 0, 0.25f, 0.5f}, {-1, 0, 0.5f, 0.5f}, {-1, 3, 0.5f, 0.25f},
              {1, 0, 0.25f, 0.5f}, {-1, 3, 0.5f, 0.25f}, {1, 3, 0.25f, 0.25f}};
  for (int i = 0; i < 6; ++i) {
    const Sprite3dVertex& v = plan.vertices[i];
    SCOPED_TRACE(i);
    EXPECT_NEAR(v.position[1], want[i].y, 1e-6);
    EXPECT_NEAR(v.position[2], want[i].z, 1e-6);
    EXPECT_FLOAT_EQ(v.uv[0], want[i].u);
    EXPECT_FLOAT_EQ(v.uv[1], want[i].v);
    EXPECT_NEAR(v.normal[0], -1, 1e-6) << "towards the camera";
    EXPECT_FLOAT_EQ(v.light[0], 0.5f);
    EXPECT_FLOAT_EQ(v.light[1], 2);
  }
  // The second billboard starts at vertex 6, its bottom-left corner. Vertex 8 is its top-right, so
  // the two together show the full 0 to 1 range with v running downwards.
  EXPECT_FLOAT_EQ(plan.vertices[6].uv[0], 0);
  EXPECT_FLOAT_EQ(plan.vertices[6].uv[1], 1) << "one cell: the whole texture";
  EXPECT_FLOAT_EQ(plan.vertices[8].uv[0], 1);
  EXPECT_FLOAT_EQ(plan.vertices[8].uv[1], 0);
}

TEST(World3dSprites, NothingWithoutACamera) {
  render::World3dFrame f;
  f.push_billboard(billboard(kA, 5));
  SpritePlan plan;
  plan_sprites(f, plan);
  EXPECT_TRUE(plan.vertices.empty());
  for (const auto& l : plan.lists) EXPECT_TRUE(l.empty());
}

}  // namespace
}  // namespace quarlo::renderer
