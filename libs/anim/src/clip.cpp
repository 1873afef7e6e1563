// clip.cpp: keyframe sampling. One bisection per channel and fixed-size arithmetic: nothing here
// allocates once the pose has its size.
#include "quarlo/anim/clip.h"

#include <algorithm>

#include "quarlo/anim/model.h"

namespace quarlo::anim {

namespace {

Vec4 key_value(const AnimChannel& c, std::size_t k) {
  const std::size_t at = c.interpolation == Interpolation::CubicSpline ? 3 * k + 1 : k;
  return at < c.values.size() ? c.values[at] : Vec4{};
}

Vec4 value_at(const AnimChannel& c, std::size_t at) { return at < c.values.size() ? c.values[at] : Vec4{}; }

}  // namespace

Vec4 sample_channel(const AnimChannel& c, float t) {
  const std::size_t n = c.times.size();
  if (n == 0) return {0, 0, 0, 1};
  if (n == 1 || t <= c.times[0]) return key_value(c, 0);
  if (t >= c.times[n - 1]) return key_value(c, n - 1);
  std::size_t g = static_cast<std::size_t>(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin());
  g = std::clamp<std::size_t>(g, 1, n - 1);
  const std::size_t h = g - 1;
  const float d = c.times[g] - c.times[h];
  const float w = d > 0 ? (t - c.times[h]) / d : 0;
  switch (c.interpolation) {
    case Interpolation::Step: return key_value(c, h);
    case Interpolation::Linear: {
      const Vec4 a = key_value(c, h), b = key_value(c, g);
      if (c.path == ChannelPath::Rotation) {
        Quat q = anim::quat_slerp({a.x, a.y, a.z, a.w}, {b.x, b.y, b.z, b.w}, w);
        return {q.x, q.y, q.z, q.w};
      }
      Vec3 v = lerp3({a.x, a.y, a.z}, {b.x, b.y, b.z}, w);
      return {v.x, v.y, v.z, 0};
    }
    case Interpolation::CubicSpline: {
      const float w2 = w * w, w3 = w2 * w;
      const float h00 = 2 * w3 - 3 * w2 + 1, h10 = w3 - 2 * w2 + w, h01 = -2 * w3 + 3 * w2, h11 = w3 - w2;
      const Vec4 p0 = key_value(c, h), m0 = value_at(c, 3 * h + 2), p1 = key_value(c, g), m1 = value_at(c, 3 * g);
      auto curve = [&](float a, float ta, float b, float tb) { return h00 * a + h10 * d * ta + h01 * b + h11 * d * tb; };
      Vec4 r = {curve(p0.x, m0.x, p1.x, m1.x), curve(p0.y, m0.y, p1.y, m1.y), curve(p0.z, m0.z, p1.z, m1.z),
                curve(p0.w, m0.w, p1.w, m1.w)};
      if (c.path == ChannelPath::Rotation) {
        Quat q = anim::quat_normalize({r.x, r.y, r.z, r.w});
        return {q.x, q.y, q.z, q.w};
      }
      return r;
    }
  }
  return key_value(c, h);
}

void sample_clip(const AnimClip& clip, Pose& pose, float t) {
  for (const AnimChannel& c : clip.channels) {
    if (c.joint >= pose.size()) continue;
    const Vec4 v = sample_channel(c, t);
    Transform& joint = pose[c.joint];
    switch (c.path) {
      case ChannelPath::Translation: joint.translation = {v.x, v.y, v.z}; break;
      case ChannelPath::Rotation: joint.rotation = anim::quat_normalize({v.x, v.y, v.z, v.w}); break;
      case ChannelPath::Scale: joint.scale = {v.x, v.y, v.z}; break;
    }
  }
}

void sample_state(const AnimModel& model, std::size_t clip, float t, Pose& pose) {
  const std::vector<Joint>& joints = model.skeleton.joints;
  pose.resize(joints.size());
  for (std::size_t i = 0; i < joints.size(); ++i) pose[i] = joints[i].rest;
  if (clip < model.clips.size()) sample_clip(model.clips[clip], pose, t);
}

float clip_duration(const std::vector<AnimChannel>& channels) {
  float d = 0;
  for (const AnimChannel& c : channels)
    if (!c.times.empty()) d = std::max(d, c.times.back());
  return d;
}

void blend_poses(const Pose& a, const Pose& b, float w, Pose& out) {
  out.clear();
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) out.push_back(Transform::lerp(a[i], b[i], w));
}

}  // namespace quarlo::anim
