#include "quarlo/render/world3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarlo::render {
namespace {

void expect_fresh(const World3dFrame& w) {
  EXPECT_FALSE(w.has_camera());
  EXPECT_TRUE(w.draws.empty());
  EXPECT_TRUE(w.materials.empty());
  EXPECT_TRUE(w.lights.empty());
  EXPECT_TRUE(w.skinned.empty());
  EXPECT_TRUE(w.palette.empty());
  EXPECT_TRUE(w.billboards.empty());
  EXPECT_TRUE(w.decals.empty());
  EXPECT_EQ(w.environment.exposure, 1);
  EXPECT_EQ(w.environment.bloom.threshold, 1);
  EXPECT_EQ(w.environment.bloom.strength, 0.6f);
  EXPECT_EQ(w.environment.fog.density, 0);
  EXPECT_FALSE(w.environment.sky);
  EXPECT_FALSE(w.environment.sun);
  EXPECT_EQ(w.quality, no_quality_tier);
}

TEST(World3dFrame, NewAndResetFrames) {
  World3dFrame w;
  expect_fresh(w);
  w.set_camera({1, 2, 3, 0, 0, 1});
  EXPECT_TRUE(w.push_light({}));
  w.push_world({1, 1}, {});
  w.push_draw_material({});
  w.skinned.emplace_back();
  w.palette.emplace_back();
  w.push_billboard({});
  w.push_decal({});
  Environment env;
  env.sky = TextureHandle{3, 1};
  env.sun = Sun{{0, 0, -1}, {1, 1, 1}};
  env.exposure = 2;
  w.set_environment(env);
  w.quality = 2;
  w.reset();
  expect_fresh(w);
}

TEST(World3dFrame, LastCameraAndEnvironmentWin) {
  World3dFrame w;
  w.set_camera({1, 0, 0, 0, 0, 0});
  w.set_camera({2, 0, 0, 0, 0, 0});
  EXPECT_EQ(w.camera->x, 2);
  Environment a, b;
  a.exposure = 3;
  b.exposure = 4;
  w.set_environment(a);
  w.set_environment(b);
  EXPECT_EQ(w.environment.exposure, 4);
}

TEST(World3dFrame, The257thLightIsRefused) {
  World3dFrame w;
  FrameLight l;
  for (int i = 0; i < 256; ++i) {
    l.x = float(i);
    ASSERT_TRUE(w.push_light(l));
  }
  l.x = 999;
  EXPECT_FALSE(w.push_light(l));
  ASSERT_EQ(w.lights.size(), 256u);
  EXPECT_EQ(w.lights.back().x, 255);
}

TEST(World3dFrame, PushWorldCopiesMaterialsIntoADefaultDraw) {
  World3dFrame w;
  w.push_world({4, 2}, {});
  MaterialDesc m = MaterialDesc::with_albedo({7, 1});
  w.push_world({5, 1}, {&m, 1});
  ASSERT_EQ(w.draws.size(), 2u);
  const WorldDraw& plain = w.draws[0];
  EXPECT_EQ(plain.mesh, (MeshHandle{4, 2}));
  EXPECT_TRUE(w.materials_of(plain).empty());
  EXPECT_TRUE(plain.range_lights.empty());
  EXPECT_FALSE(plain.model);
  EXPECT_EQ(plain.light, 1);
  EXPECT_EQ(plain.sunlit, 0);
  EXPECT_EQ(plain.view, 0);
  std::span<const MaterialDesc> slots = w.materials_of(w.draws[1]);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].albedo, (TextureHandle{7, 1}));
  EXPECT_EQ(slots[0].normal, TextureHandle{});
  EXPECT_EQ(slots[0].base_color, (Rgba{1, 1, 1, 1}));
}

// Materials added to the last draw extend its slots only; earlier draws keep theirs.
TEST(World3dFrame, DrawMaterialsGoToTheLastDraw) {
  World3dFrame w;
  MaterialDesc a = MaterialDesc::with_albedo({1, 1}), b = MaterialDesc::with_albedo({2, 1});
  w.push_world({1, 1}, {&a, 1});
  w.push_world({2, 1}, {});
  w.push_draw_material(b);
  w.push_draw_material(a);
  w.push_world({3, 1}, {});
  ASSERT_EQ(w.draws.size(), 3u);
  ASSERT_EQ(w.materials_of(w.draws[0]).size(), 1u);
  EXPECT_EQ(w.materials_of(w.draws[0])[0].albedo, (TextureHandle{1, 1}));
  std::span<const MaterialDesc> second = w.materials_of(w.draws[1]);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].albedo, (TextureHandle{2, 1}));
  EXPECT_EQ(second[1].albedo, (TextureHandle{1, 1}));
  EXPECT_TRUE(w.materials_of(w.draws[2]).empty());
  World3dFrame copy = w;
  EXPECT_EQ(copy.materials_of(copy.draws[1])[1].albedo, (TextureHandle{1, 1})) << "a copy reads its own list";
}

TEST(LightSet, KeepsTheFirstSixteen) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 20; ++i) ids.push_back(100 + i);
  LightSet s = LightSet::from_indices(ids);
  ASSERT_EQ(s.in_use().size(), 16u);
  EXPECT_EQ(s.in_use()[0], 100);
  EXPECT_EQ(s.in_use()[15], 115);
  EXPECT_EQ(LightSet::from_indices({}).in_use().size(), 0u);
}

TEST(LightSpot, ConeCases) {
  struct Case {
    const char* name;
    float cone;
    math::Vec3 direction;
    bool spot;
  } cases[] = {
      {"cone 0 is a point light", 0, {0, 0, -1}, false},
      {"cone pi is a point light", 3.14159274f, {0, 0, -1}, false},
      {"NaN cone is a point light", NAN, {0, 0, -1}, false},
      {"zero direction is a point light", 0.5f, {0, 0, 0}, false},
      {"a spot", 0.5f, {0, 0, -2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameLight l;
    l.cone = c.cone;
    l.direction = c.direction;
    std::optional<SpotCone> s = light_spot(l);
    ASSERT_EQ(s.has_value(), c.spot);
    if (s) {
      EXPECT_EQ(s->axis, (math::Vec3{0, 0, -1}));
      EXPECT_FLOAT_EQ(s->cos_half_angle, std::cos(0.5f));
    }
  }
}

}  // namespace
}  // namespace quarlo::render
