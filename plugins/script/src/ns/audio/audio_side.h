// audio_side.h: the audio namespace's part of the ScriptState: one waiting loop per loop channel and,
// in test mode, the record of every 3D play.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarlo/payloads/audio_records.h"

namespace quarlo::script {

inline constexpr uint32_t kLoopChannels = 8;  // 0 music, 1 ambient, 2..7 free

// A loop request whose sound was still loading: started when the sound's answer arrives.
struct WaitingLoop {
  uint32_t sound = 0;   // the Sound's asset handle index
  PlayLooping request;  // complete but for the sound id
};

// One quarlo.audio.play3d call as it was heard (test mode only).
struct Sound3D {
  double x = 0, y = 0, z = 0;  // meters, as passed
  double pan = 0;              // -1 left .. 1 right
  double gain = 0;             // 0 when out of range
  float lowpass = 0;           // Hz after occlusion; 0 none
  bool occluded = false;       // a map was given, a listener existed and there was no sight
};

struct AudioSide {
  std::array<std::optional<WaitingLoop>, kLoopChannels> waiting_loops;  // by loop channel
  std::vector<Sound3D> sounds3d;  // call order; appended only in test mode, emptied by a test load
};

}  // namespace quarlo::script
