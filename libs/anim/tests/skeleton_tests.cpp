#include "quarlo/anim/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quarlo/anim/model.h"

namespace quarlo::anim {
namespace {

const float h = std::sqrt(0.5f);

Transform at(Vec3 t, Quat r = {}) { return Transform{r, t, {1, 1, 1}}; }

void expect_vec(Vec3 got, Vec3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-5);
  EXPECT_NEAR(got.y, want.y, 1e-5);
  EXPECT_NEAR(got.z, want.z, 1e-5);
}

Vec3 origin_of(const Affine& m) { return m.transform_point({0, 0, 0}); }

TEST(Skeleton, GlobalTransforms) {
  Skeleton s;
  s.root = Affine::from_transform(at({0, 0, 5}));
  s.joints.push_back({std::nullopt, "hip", at({1, 0, 0}, {0, 0, h, h}), {}});  // turned a quarter about z
  s.joints.push_back({0, "knee", at({2, 0, 0}), {}});
  std::vector<Affine> out = {Affine{}, Affine{}, Affine{}};  // a reused list is emptied first
  s.global_transforms({}, out);                              // an empty pose is the rest pose
  ASSERT_EQ(out.size(), 2u);
  expect_vec(origin_of(out[0]), {1, 0, 5});  // root times the local transform
  expect_vec(origin_of(out[1]), {1, 2, 5});  // the child's offset turned by the parent

  Pose pose = {at({1, 0, 0}, {0, 0, h, h}), at({0, 0, 1})};  // identity rotation, translation (0, 0, 1)
  s.global_transforms(pose, out);
  expect_vec(origin_of(out[1]), {1, 0, 6});  // (0, 0, 1) is unchanged by a turn about z
  s.global_transforms({at({3, 0, 0})}, out);  // a short pose leaves the rest joints at rest
  expect_vec(origin_of(out[1]), {5, 0, 5});
}

TEST(Skeleton, SkinMatricesOfABindPoseExportAreIdentities) {
  Skeleton s;
  s.joints.push_back({std::nullopt, "a", at({1, 2, 3}, anim::quat_normalize({0.2f, 0.1f, 0, 1})), {}});
  s.joints.push_back({0, "b", at({0, 1, 0}, {0, 0, h, h}), {}});
  s.joints.push_back({1, "c", Transform{{}, {0, 0.5f, 0}, {2, 2, 2}}, {}});
  std::vector<Affine> globals, skins;
  s.global_transforms(s.rest_pose(), globals);
  for (std::size_t i = 0; i < s.joints.size(); ++i) s.joints[i].inverse_bind = Affine::inverse(globals[i]);
  s.skin_matrices(globals, skins);
  ASSERT_EQ(skins.size(), 3u);
  for (const Affine& m : skins)
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(m.m[i], Affine{}.m[i], 1e-5);
  globals.pop_back();
  s.skin_matrices(globals, skins);  // stops at the shorter list
  EXPECT_EQ(skins.size(), 2u);
}

TEST(Skeleton, NamesAndModelQueries) {
  Skeleton s;
  for (const char* n : {"hand", "arm", "hand"}) s.joints.push_back({std::nullopt, n, {}, {}});
  EXPECT_EQ(s.joint_index("hand"), 0u);
  EXPECT_EQ(s.joint_index("arm"), 1u);
  EXPECT_EQ(s.joint_index("Hand"), std::nullopt);

  AnimModel m;
  m.indices.resize(9);
  EXPECT_EQ(m.triangle_count(), 3u);
  m.indices.resize(10);
  EXPECT_EQ(m.triangle_count(), 3u);
  m.clips = {AnimClip{"walk", 1, {}}, AnimClip{"run", 1, {}}, AnimClip{"walk", 2, {}}};
  EXPECT_EQ(m.clip_index("walk"), 0u);
  EXPECT_EQ(m.clip_index("run"), 1u);
  EXPECT_EQ(m.clip_index("Walk"), std::nullopt);
}

}  // namespace
}  // namespace quarlo::anim
