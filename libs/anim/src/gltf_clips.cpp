// gltf_clips.cpp: glTF animations as clips. Values stay in glTF axes (the skeleton's root carries the
// turn); channels the engine cannot play are dropped, and only too few values for the keys is an error.
#include <fmt/format.h>

#include "gltf_skeleton.h"

namespace quarlo::anim {

namespace {

std::string clip_name(const std::optional<std::string>& name, std::size_t position) {
  return name ? *name : fmt::format("clip{}", position + 1);
}

}  // namespace

Result<std::vector<AnimClip>> build_gltf_clips(const gltf::Document& doc, const gltf::BufferData& data,
                                               const std::map<uint32_t, uint32_t>& joint_of_node) {
  std::vector<AnimClip> clips;
  for (std::size_t a = 0; a < doc.animations.size(); ++a) {
    const gltf::Animation& anim = doc.animations[a];
    AnimClip clip;
    for (const gltf::AnimationChannel& ch : anim.channels) {
      if (!ch.node) continue;
      auto joint = joint_of_node.find(*ch.node);
      if (joint == joint_of_node.end() || ch.path == gltf::TargetPath::Weights) continue;
      const gltf::AnimationSampler& sampler = anim.samplers[ch.sampler];
      auto times = gltf::read_floats(doc, data, sampler.input, 1);
      if (!times) continue;
      // A channel without keys would sample as a zero scale and collapse its joint.
      if (times->empty()) continue;
      const uint32_t width = ch.path == gltf::TargetPath::Rotation ? 4 : 3;
      auto raw = gltf::read_floats(doc, data, sampler.output, width);
      if (!raw) continue;
      AnimChannel out;
      out.joint = joint->second;
      out.path = ch.path == gltf::TargetPath::Translation ? ChannelPath::Translation
                 : ch.path == gltf::TargetPath::Rotation  ? ChannelPath::Rotation
                                                          : ChannelPath::Scale;
      out.interpolation = sampler.interpolation == gltf::SamplerInterpolation::Step     ? Interpolation::Step
                          : sampler.interpolation == gltf::SamplerInterpolation::Linear ? Interpolation::Linear
                                                                                        : Interpolation::CubicSpline;
      out.values.reserve(raw->size() / width);
      for (std::size_t i = 0; i + width <= raw->size(); i += width)
        out.values.push_back({(*raw)[i], (*raw)[i + 1], (*raw)[i + 2], width == 4 ? (*raw)[i + 3] : 0.0f});
      const std::size_t per_key = out.interpolation == Interpolation::CubicSpline ? 3 : 1;
      if (out.values.size() < times->size() * per_key)
        return err(fmt::format("animation {} has fewer values than keys", a));
      out.times = std::move(*times);
      clip.channels.push_back(std::move(out));
    }
    clip.duration = clip_duration(clip.channels);
    clip.name = clip_name(anim.name, a);
    clips.push_back(std::move(clip));
  }
  return clips;
}

uint32_t count_non_joint_channels(const gltf::Document& doc, const std::map<uint32_t, uint32_t>& joint_of_node) {
  uint32_t count = 0;
  for (const gltf::Animation& anim : doc.animations)
    for (const gltf::AnimationChannel& ch : anim.channels)
      if (ch.node && ch.path != gltf::TargetPath::Weights && !joint_of_node.contains(*ch.node)) ++count;
  return count;
}

}  // namespace quarlo::anim
