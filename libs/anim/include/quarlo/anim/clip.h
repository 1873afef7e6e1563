// clip.h: animation clips of joint channels (step, linear, cubic-spline keys) and their sampling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarlo/anim/skeleton.h"

namespace quarlo::anim {

struct AnimModel;

enum class ChannelPath : uint8_t { Translation = 0, Rotation = 1, Scale = 2 };
enum class Interpolation : uint8_t { Step = 0, Linear = 1, CubicSpline = 2 };

struct AnimChannel {
  std::vector<float> times;  // seconds, ascending as the file gives them
  std::vector<Vec4> values;  // one per key; three (in-tangent, value, out-tangent) for CubicSpline
  uint32_t joint = 0;
  ChannelPath path = ChannelPath::Translation;
  Interpolation interpolation = Interpolation::Linear;
};

struct AnimClip {
  std::string name;
  float duration = 0;  // seconds: the latest last key over the channels
  std::vector<AnimChannel> channels;
};

// The channel's value at t: (0, 0, 0, 1) without keys; held at the first and last keys outside them.
Vec4 sample_channel(const AnimChannel& channel, float t);
// Writes every channel's value at t into the pose, in channel order; joints the pose lacks are skipped.
void sample_clip(const AnimClip& clip, Pose& pose, float t);
// The rest pose, then the clip `clip` at t over it when the model has that clip.
void sample_state(const AnimModel& model, std::size_t clip, float t, Pose& pose);
float clip_duration(const std::vector<AnimChannel>& channels);
// Entry i blends a[i] towards b[i] by w, for every i both poses have; `out` is emptied first.
void blend_poses(const Pose& a, const Pose& b, float w, Pose& out);

}  // namespace quarlo::anim
