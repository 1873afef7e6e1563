#include "quarlo/anim/capsules.h"

#include <gtest/gtest.h>

#include "quarlo/anim/model.h"

namespace quarlo::anim {
namespace {

ModelVertex vertex(Vec3 p, std::array<uint8_t, 4> joints, std::array<float, 4> weights) {
  ModelVertex v;
  v.position = p;
  v.joints = joints;
  v.weights = weights;
  return v;
}

Affine moved(Vec3 t) {
  Transform x;
  x.translation = t;
  return Affine::from_transform(x);
}

TEST(HitCapsules, BuiltAroundOwnedVertices) {
  // joint 0 at the origin with child joint 1 at z = 2; joint 2 a leaf at z = 5 whose vertices circle it.
  Skeleton s;
  s.joints.push_back({std::nullopt, "hip", {}, Affine{}});
  s.joints.push_back({0, "knee", {}, Affine::inverse(moved({0, 0, 2}))});
  s.joints.push_back({std::nullopt, "hand", {}, Affine::inverse(moved({0, 0, 5}))});
  s.joints.push_back({std::nullopt, "end", {}, Affine{}});
  std::vector<ModelVertex> v = {
      vertex({0.1f, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}),  // a tie goes to slot 0
      vertex({0, 0.1f, 2}, {0, 0, 0, 0}, {1, 0, 0, 0}),
      vertex({0.2f, 0, 5}, {2, 0, 0, 0}, {1, 0, 0, 0}),
      vertex({-0.2f, 0, 5}, {2, 0, 0, 0}, {1, 0, 0, 0}),
      vertex({0, 0, 0}, {9, 0, 0, 0}, {1, 0, 0, 0}),  // a joint past the skeleton is skipped
  };
  const auto caps = build_hit_capsules(v, s);
  ASSERT_EQ(caps.size(), 4u);
  ASSERT_TRUE(caps[0].has_value());
  EXPECT_NEAR(caps[0]->radius, 0.1f, 1e-6);  // towards the child along z, covering z 0..2 with round ends
  EXPECT_NEAR(caps[0]->a.z, 0.1f, 1e-6);
  EXPECT_NEAR(caps[0]->b.z, 1.9f, 1e-6);
  EXPECT_FALSE(caps[1].has_value()) << "every vertex weighs more for another joint";
  ASSERT_TRUE(caps[2].has_value());  // the mean is the origin: axis z, a sphere in the middle
  EXPECT_EQ(caps[2]->a, caps[2]->b);
  EXPECT_NEAR(caps[2]->radius, 0.2f, 1e-6);
  EXPECT_FALSE(caps[3].has_value());
}

TEST(HitCapsules, RayTests) {
  const Vec3 a{0, 0, 0}, b{0, 0, 2};
  struct Case {
    const char* name;
    Vec3 o, d;
    std::optional<float> want;
  } cases[] = {
      {"inside", {0, 0.1f, 1}, {1, 0, 0}, 0.0f},
      {"cylinder", {-5, 0, 1}, {1, 0, 0}, 4.5f},
      {"cap_only", {-5, 0, 2.3f}, {1, 0, 0}, 5 - std::sqrt(0.25f - 0.09f)},  // above the cylinder, through b's sphere
      {"miss", {-5, 0, 3}, {1, 0, 0}, std::nullopt},
      {"behind", {5, 0, 1}, {1, 0, 0}, std::nullopt},
      {"down_the_axis", {0, 0, 9}, {0, 0, -1}, 6.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = ray_capsule(c.o, c.d, a, b, 0.5f);
    ASSERT_EQ(t.has_value(), c.want.has_value());
    if (t) EXPECT_NEAR(*t, *c.want, 1e-5);
  }
  auto sphere = ray_capsule({-5, 0, 0.3f}, {1, 0, 0}, a, a, 0.5f);  // a = b: tested as a sphere
  ASSERT_TRUE(sphere.has_value());
  EXPECT_NEAR(*sphere, 4.6f, 1e-5);
}

TEST(HitCapsules, HitTestPicksTheNearestJoint) {
  std::vector<std::optional<HitCapsule>> caps = {HitCapsule{{0, 0, 0}, {0, 0, 1}, 0.5f}, std::nullopt,
                                                 HitCapsule{{0, 0, 0}, {0, 0, 1}, 0.5f}};
  std::vector<Affine> globals = {Affine{}, Affine{}, Affine{}};
  const Affine still{};
  // both capsules in one place: the tie keeps the lower joint
  auto hit = hit_test(caps, globals, still, 1, {-5, 0, 0.5f}, {1, 0, 0}, 100);
  EXPECT_EQ(hit, (CapsuleHit{0, 4.5f}));
  // a graze at exactly the maximum counts; just beyond it does not
  EXPECT_EQ(hit_test(caps, globals, still, 1, {-5, 0, 0.5f}, {1, 0, 0}, 4.5f), (CapsuleHit{0, 4.5f}));
  EXPECT_EQ(hit_test(caps, globals, still, 1, {-5, 0, 0.5f}, {1, 0, 0}, 4.49f), std::nullopt);
  // joint 2 posed nearer wins
  globals[2] = moved({-2, 0, 0});
  EXPECT_EQ(hit_test(caps, globals, still, 1, {-5, 0, 0.5f}, {1, 0, 0}, 100), (CapsuleHit{2, 2.5f}));
  // a placement of scale 2 makes capsules twice as long and twice as wide
  Transform big;
  big.scale = {2, 2, 2};
  globals[2] = Affine{};
  auto scaled = hit_test(caps, globals, Affine::from_transform(big), 2, {-5, 0, 1.9f}, {1, 0, 0}, 100);
  ASSERT_TRUE(scaled);
  EXPECT_NEAR(scaled->distance, 4, 1e-5);
  EXPECT_EQ(hit_test(caps, globals, still, 1, {-5, 0, 1.9f}, {1, 0, 0}, 100), std::nullopt);
}

}  // namespace
}  // namespace quarlo::anim
