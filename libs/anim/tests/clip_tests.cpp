#include "quarlo/anim/clip.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quarlo/anim/model.h"

namespace quarlo::anim {
namespace {

AnimChannel channel(Interpolation interp, std::vector<float> times, std::vector<Vec4> values,
                    ChannelPath path = ChannelPath::Translation, uint32_t joint = 0) {
  return AnimChannel{std::move(times), std::move(values), joint, path, interp};
}

TEST(ClipSampling, InterpolationByTime) {
  const AnimChannel step = channel(Interpolation::Step, {0, 1, 2}, {{0, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}});
  const AnimChannel linear = channel(Interpolation::Linear, {0, 1}, {{0, 0, 0, 0}, {2, 0, 0, 0}});
  // keys at 0 s (value 1) and 1 s (value 3), in-tangents 100 and out-tangents 0
  const AnimChannel cubic = channel(Interpolation::CubicSpline, {0, 1},
                                    {{100, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 0, 0, 0}, {-100, 0, 0, 0}});
  struct Case {
    const char* name;
    const AnimChannel* c;
    float t;
    float want_x;
  } cases[] = {
      {"step_before", &step, -1, 0},         {"step_at_first", &step, 0, 0},  {"step_between", &step, 0.99f, 0},
      {"step_at_key", &step, 1, 2},          {"step_after", &step, 9, 4},     {"linear_before", &linear, -1, 0},
      {"linear_at_key", &linear, 1, 2},      {"linear_between", &linear, 0.5f, 1}, {"linear_after", &linear, 5, 2},
      {"cubic_before_is_the_value", &cubic, -1, 1}, {"cubic_at_first", &cubic, 0, 1},
      {"cubic_eases_midway", &cubic, 0.5f, 2},  // zero tangents between the keys: h00 and h01 only
      {"cubic_quarter", &cubic, 0.25f, 1 + 2 * (-2 * 0.015625f + 3 * 0.0625f)},
      {"cubic_after_is_the_value", &cubic, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec4 v = sample_channel(*c.c, c.t);
    EXPECT_NEAR(v.x, c.want_x, 1e-5);
    EXPECT_EQ(v.w, 0.0f);
  }
}

TEST(ClipSampling, CubicTangentsScaleByTheInterval) {
  // one key at 0 s with out-tangent 1 per second, a key at 2 s: slope at the start is 1
  const AnimChannel c = channel(Interpolation::CubicSpline, {0, 2},
                                {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  const float w = 0.01f / 2;
  EXPECT_NEAR(sample_channel(c, 0.01f).x, (w * w * w - 2 * w * w + w) * 2, 1e-7);
}

TEST(ClipSampling, RotationsTakeTheShortArcAndAreNormalised) {
  const float h = std::sqrt(0.5f);
  const AnimChannel r = channel(Interpolation::Linear, {0, 1}, {{0, 0, h, h}, {0, 0, -h, -h}}, ChannelPath::Rotation);
  const Vec4 v = sample_channel(r, 0.5f);
  EXPECT_NEAR(v.z, h, 1e-6);
  EXPECT_NEAR(v.w, h, 1e-6);

  AnimClip clip{"c", 1, {channel(Interpolation::Step, {0}, {{0, 0, 2, 0}}, ChannelPath::Rotation)}};
  Pose pose(1);
  sample_clip(clip, pose, 0);
  EXPECT_EQ(pose[0].rotation, (Quat{0, 0, 1, 0}));  // step values are normalised too
}

TEST(ClipSampling, ClipsWritePosesInChannelOrder) {
  AnimClip clip;
  clip.channels.push_back(channel(Interpolation::Linear, {0, 1}, {{0, 0, 0, 0}, {2, 0, 0, 0}}));
  clip.channels.push_back(channel(Interpolation::Linear, {0}, {{7, 7, 7, 0}}));  // later one wins
  clip.channels.push_back(channel(Interpolation::Linear, {}, {}, ChannelPath::Scale, 1));  // no keys: zero scale
  clip.channels.push_back(channel(Interpolation::Linear, {0}, {{9, 9, 9, 0}}, ChannelPath::Translation, 5));
  Pose pose(2);
  pose[1].translation = {3, 3, 3};
  sample_clip(clip, pose, 0.5f);
  EXPECT_EQ(pose[0].translation, (Vec3{7, 7, 7}));
  EXPECT_EQ(pose[0].scale, (Vec3{1, 1, 1}));        // untouched paths keep the rest value
  EXPECT_EQ(pose[1].scale, (Vec3{0, 0, 0}));
  EXPECT_EQ(pose[1].translation, (Vec3{3, 3, 3}));  // joint 5 does not exist: nothing changes
  EXPECT_EQ(sample_channel(clip.channels[2], 0), (Vec4{0, 0, 0, 1}));
}

TEST(ClipSampling, DurationStatesAndBlends) {
  std::vector<AnimChannel> chans = {channel(Interpolation::Linear, {0, 1.2f}, {{}, {}}),
                                    channel(Interpolation::Linear, {}, {}),
                                    channel(Interpolation::Linear, {0.5f, 2}, {{}, {}}, ChannelPath::Rotation)};
  EXPECT_FLOAT_EQ(clip_duration(chans), 2);
  EXPECT_FLOAT_EQ(clip_duration({}), 0);

  AnimModel m;
  m.skeleton.joints.push_back({std::nullopt, "a", Transform{{}, {1, 1, 1}, {1, 1, 1}}, {}});
  m.clips.push_back({"c", 1, {channel(Interpolation::Linear, {0, 1}, {{0, 0, 0, 0}, {2, 0, 0, 0}})}});
  Pose p = {Transform{}, Transform{}};
  sample_state(m, 0, 0.5f, p);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].translation, (Vec3{1, 0, 0}));
  sample_state(m, 3, 0.5f, p);  // no such clip: the rest pose
  EXPECT_EQ(p[0].translation, (Vec3{1, 1, 1}));

  Pose a = {Transform{}, Transform{}}, b = {Transform{{}, {4, 0, 0}, {1, 1, 1}}}, out = {Transform{}, Transform{}, Transform{}};
  blend_poses(a, b, 0.25f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].translation, (Vec3{1, 0, 0}));
}

}  // namespace
}  // namespace quarlo::anim
