// animator.h: a character's named states over its model's clips, with crossfades, clip events and
// one-shot endings, and the level-of-detail rule for posing distant characters less often.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarlo/anim/model.h"
#include "quarlo/core/result.h"

namespace quarlo::anim {

struct AnimatorEvent {
  std::string name;
  float time = 0;  // seconds into the clip
};

struct AnimatorState {
  std::optional<std::size_t> next;  // started when this one-shot ends
  std::string name;
  std::vector<AnimatorEvent> events;  // tested in list order
  std::size_t clip = 0;               // clip index into the model
  float speed = 1;                    // multiplies time; >= 0
  bool loop = true;

  static AnimatorState make(std::string name, std::size_t clip);
};

struct PlayingState {
  std::size_t clip = 0;
  float time = 0;  // seconds into the clip
  float speed = 1;
  bool loop = true;
  // Moves time on by dt * speed within a clip of `duration` seconds; true when a one-shot ends here.
  bool advance(float dt, float duration);
};

struct FadingState {
  PlayingState playing;
  float elapsed = 0;  // seconds since the fade began
};

struct CurrentState {
  std::size_t index = 0;  // into the animator's states
  PlayingState playing;
  bool end_reported = false;  // a one-shot reports its end once per play
};

struct AnimLod {
  float distance = 15;  // meters; at or nearer, posed every frame
  float rate = 15;      // Hz beyond that distance
};

inline constexpr AnimLod anim_lod{};

class CharacterAnimator {
 public:
  std::vector<AnimatorState> states;  // a state's index is its position
  std::optional<FadingState> fading;  // the previous state the current one crossfades from
  std::optional<CurrentState> current;  // none before the first play
  float fade = 0;                     // seconds of a crossfade; 0 cuts

  static CharacterAnimator make(std::vector<AnimatorState> states, float fade);
  // One looping state per clip of the model, named after it; fade 0.15 s.
  static CharacterAnimator with_clips(const AnimModel& model);

  // Starts the first state named `name`; the error names it quoted and changes nothing.
  Result<void> play(std::string_view name);
  void start_state(std::size_t index);
  // The events crossed in this step, in order, then "end" when a one-shot ended.
  std::vector<std::string> update(const AnimModel& model, float dt);
  // The local pose now; a fade blends the previous state's pose into the current one's.
  void sample_pose(const AnimModel& model, Pose& out);
  float time() const;
  std::optional<std::string_view> state_name() const;

 private:
  Pose fading_pose_;  // scratch reused by sample_pose
  Pose current_pose_;
};

// The clip's duration; 0 when the index names no clip.
float clip_length(const AnimModel& model, std::size_t clip);
// Whether to pose a character this frame, given seconds since it was last posed (none: never).
bool anim_lod_step(const AnimLod& lod, float distance, std::optional<float> since);

}  // namespace quarlo::anim
