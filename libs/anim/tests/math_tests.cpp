#include "quarlo/anim/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarlo::anim {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

void expect_quat(Quat got, Quat want, float tol = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
  EXPECT_NEAR(got.w, want.w, tol);
}

void expect_affine(const Affine& got, const Affine& want, float tol = 1e-5f) {
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

TEST(AnimMath, QuaternionEdges) {
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* name;
    Quat got;
    Quat want;
  } cases[] = {
      {"normalize_zero", anim::quat_normalize({0, 0, 0, 0}), {0, 0, 0, 1}},
      {"normalize_nan", anim::quat_normalize({nan_f, 0, 0, 1}), {0, 0, 0, 1}},
      {"normalize_scales", anim::quat_normalize({0, 0, 3, 4}), {0, 0, 0.6f, 0.8f}},
      {"slerp_itself", anim::quat_slerp({0, 0, h, h}, {0, 0, h, h}, 0.3f), {0, 0, h, h}},
      {"slerp_negated_is_same_rotation", anim::quat_slerp({0, 0, h, h}, {0, 0, -h, -h}, 0.7f), {0, 0, h, h}},
      // a quarter turn about z halfway to the identity is an eighth turn
      {"slerp_halfway", anim::quat_slerp({0, 0, 0, 1}, {0, 0, h, h}, 0.5f),
       {0, 0, std::sin(float(M_PI) / 8), std::cos(float(M_PI) / 8)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_quat(c.got, c.want);
  }
  // An infinite length divides like any other: the finite parts become 0, the infinite one NaN.
  Quat inf = anim::quat_normalize({inf_f, 0, 0, 1});
  EXPECT_TRUE(std::isnan(inf.x));
  EXPECT_EQ(inf.w, 0.0f);
}

TEST(AnimMath, NlerpBlendsWithTheNearerSign) {
  // a . b = -0.2: the blend runs towards -b
  const Quat a{0, 0, 0, 1}, b{0, 0, std::sqrt(1 - 0.04f), -0.2f};
  const Quat r = anim::quat_nlerp(a, b, 0.5f);
  expect_quat(r, anim::quat_normalize({0, 0, 0.5f * -b.z, 0.5f * 1 + 0.5f * 0.2f}));
  // dot exactly 0 keeps b's sign
  expect_quat(anim::quat_nlerp({0, 0, 0, 1}, {1, 0, 0, 0}, 1), {1, 0, 0, 0});
}

TEST(AnimMath, SingularInverseIsTheIdentity) {
  Transform flat;
  flat.scale = {0, 1, 1};
  flat.translation = {5, 6, 7};
  EXPECT_EQ(Affine::inverse(Affine::from_transform(flat)), Affine{});
  Affine nan_m;
  nan_m.m[0] = nan_f;
  const Affine inv = Affine::inverse(nan_m);
  EXPECT_TRUE(std::isnan(inv.m[0])) << "a NaN determinant does not take the identity exit";
  // a regular matrix inverts
  Transform t{anim::quat_normalize({0.1f, 0.7f, -0.2f, 0.6f}), {1, -2, 3}, {2, 0.5f, 1.5f}};
  const Affine m = Affine::from_transform(t);
  expect_affine(Affine::mul(m, Affine::inverse(m)), Affine{});
}

TEST(AnimMath, FromTransformAndMultiplicationOrder) {
  EXPECT_EQ(Affine::from_transform(Transform{}), Affine{});
  Transform wide;
  wide.scale = {2, 1, 1};
  expect_affine(Affine::from_transform(wide), Affine{{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}});

  const float h = std::sqrt(0.5f);
  Transform move;
  move.translation = {10, 0, 0};
  Transform turn;
  turn.rotation = {0, 0, h, h};  // a quarter turn about z
  const Affine tr = Affine::mul(Affine::from_transform(move), Affine::from_transform(turn));
  const Vec3 p = tr.transform_point({1, 0, 0});  // turned to (0, 1, 0), then moved
  EXPECT_NEAR(p.x, 10, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);
  const Vec3 v = tr.transform_vector({1, 0, 0});  // a vector ignores the translation
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, 1, 1e-6);
}

TEST(AnimMath, GltfMatrixOrder) {
  const std::array<float, 16> stored = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  EXPECT_EQ(Affine::from_column_major(stored), (Affine{{1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6}}));
  const std::array<float, 16> shear = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
  EXPECT_EQ(Affine::from_column_major(shear), (Affine{{1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0}}));
}

TEST(AnimMath, TransformLerp) {
  Transform a, b;
  b.translation = {2, 4, 6};
  b.scale = {3, 3, 3};
  b.rotation = {0, 0, 1, 0};
  const Transform r = Transform::lerp(a, b, 0.5f);
  EXPECT_EQ(r.translation, (Vec3{1, 2, 3}));
  EXPECT_EQ(r.scale, (Vec3{2, 2, 2}));
  expect_quat(r.rotation, anim::quat_normalize({0, 0, 0.5f, 0.5f}));
}

}  // namespace
}  // namespace quarlo::anim
