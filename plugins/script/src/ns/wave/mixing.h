// mixing.h: adding one buffer into another at an offset, with an equal-power pan for mono into stereo.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "ns/wave/wave_buffer.h"

namespace quarlo::script {

struct MixOpts {
  std::optional<double> pan;  // -1 left .. 1 right; absent: centre
  bool wrap = false;          // what falls past either end goes round the destination
};

// (cos, sin) of (clamp(p, -1, 1) + 1) × π / 4: (1, 0) at -1, 0.7071 each at 0.
std::pair<double, double> pan_gains(double p);

// Adds count frames of src from src_start into dst from dst_start, with per-side gains.
void mix_frames(WaveBuffer& dst, const WaveBuffer& src, int64_t dst_start, int64_t src_start, int64_t count,
                std::pair<double, double> gains);

// Adds src into dst starting at `at` seconds (negative skips the source's start). Rates must match.
void mix_clip_into(WaveBuffer& dst, const WaveBuffer& src, const MixOpts& opts, double at, double gain);

}  // namespace quarlo::script
