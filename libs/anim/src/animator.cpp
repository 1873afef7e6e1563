// animator.cpp: the state machine. At most two states take part in a pose: the current one and the one
// it fades from; a play during a fade restarts the fade from the state that was playing.
#include "quarlo/anim/animator.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quarlo/core/check.h"
#include "quarlo/core/quoted_name.h"

namespace quarlo::anim {

AnimatorState AnimatorState::make(std::string name, std::size_t clip) {
  AnimatorState s;
  s.name = std::move(name);
  s.clip = clip;
  return s;
}

bool PlayingState::advance(float dt, float d) {
  const float old = time;
  time = old + dt * speed;
  if (!(d > 0)) {
    time = 0;
    return !loop && old == 0 && dt > 0;
  }
  if (loop) {
    float r = std::fmod(time, d);
    if (r < 0) r += d;
    if (r >= d) r = 0;  // r + d can round up to d
    time = r;
    return false;
  }
  if (time >= d) {
    time = d;
    return d > old;
  }
  return false;
}

CharacterAnimator CharacterAnimator::make(std::vector<AnimatorState> states, float fade) {
  CharacterAnimator a;
  a.states = std::move(states);
  a.fade = fade;
  return a;
}

CharacterAnimator CharacterAnimator::with_clips(const AnimModel& model) {
  std::vector<AnimatorState> states;
  for (std::size_t i = 0; i < model.clips.size(); ++i) states.push_back(AnimatorState::make(model.clips[i].name, i));
  return make(std::move(states), 0.15f);
}

Result<void> CharacterAnimator::play(std::string_view name) {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) {
      start_state(i);
      return {};
    }
  return err(fmt::format("no state {}", quoted_name(name)));
}

void CharacterAnimator::start_state(std::size_t index) {
  if (current && current->index == index) return;
  QUARLO_CHECK(index < states.size(), "a state index names a state");
  const AnimatorState& s = states[index];
  PlayingState next{s.clip, 0, s.speed, s.loop};
  if (current && fade > 0)
    fading = FadingState{current->playing, 0};
  else
    fading.reset();
  current = CurrentState{index, next, false};
}

std::vector<std::string> CharacterAnimator::update(const AnimModel& model, float dt) {
  std::vector<std::string> out;
  if (fading) {
    (void)fading->playing.advance(dt, clip_length(model, fading->playing.clip));  // its end and events are ignored
    fading->elapsed += dt;
    if (fading->elapsed >= fade) fading.reset();
  }
  if (!current) return out;
  const AnimatorState& state = states[current->index];
  PlayingState& playing = current->playing;
  const float t0 = playing.time;
  const float d = clip_length(model, playing.clip);
  bool ended = playing.advance(dt, d);
  const float t1 = playing.time;
  // A zero-length one-shot would report its end on every step; the end is reported once per play.
  if (ended && current->end_reported) ended = false;
  if (ended) current->end_reported = true;
  const float step = dt * playing.speed;
  const bool wrapped = state.loop && step >= 0 && t0 > t1;
  const bool lap = state.loop && d > 0 && step >= d;
  for (const AnimatorEvent& e : state.events) {
    const bool crossed = lap || (wrapped ? (e.time > t0 || e.time <= t1) : (t0 < e.time && e.time <= t1));
    if (crossed) out.push_back(e.name);
  }
  if (ended) {
    out.emplace_back("end");
    if (state.next) start_state(*state.next);
  }
  return out;
}

void CharacterAnimator::sample_pose(const AnimModel& model, Pose& out) {
  if (!current) {
    const std::vector<Joint>& joints = model.skeleton.joints;
    out.resize(joints.size());
    for (std::size_t i = 0; i < joints.size(); ++i) out[i] = joints[i].rest;
    return;
  }
  if (!fading) {
    sample_state(model, current->playing.clip, current->playing.time, out);
    return;
  }
  sample_state(model, current->playing.clip, current->playing.time, current_pose_);
  sample_state(model, fading->playing.clip, fading->playing.time, fading_pose_);
  const float w = fade > 0 ? std::clamp(fading->elapsed / fade, 0.0f, 1.0f) : 1.0f;
  blend_poses(fading_pose_, current_pose_, w, out);
}

float CharacterAnimator::time() const { return current ? current->playing.time : 0.0f; }

std::optional<std::string_view> CharacterAnimator::state_name() const {
  if (!current) return std::nullopt;
  return states[current->index].name;
}

float clip_length(const AnimModel& model, std::size_t clip) {
  return clip < model.clips.size() ? model.clips[clip].duration : 0.0f;
}

bool anim_lod_step(const AnimLod& lod, float distance, std::optional<float> since) {
  if (!since) return true;
  if (distance <= lod.distance) return true;
  if (lod.rate <= 0) return true;
  return *since >= 1.0f / lod.rate - 0.0001f;
}

}  // namespace quarlo::anim
