// decoded_sound.h: one decoded clip: interleaved f32 samples at the file's own rate, immutable once built.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quarlo::audio {

// Shared by reference count between the sound table and every voice that plays it; never changed after
// decoding, so the device thread reads it without a lock.
struct DecodedSound {
  std::vector<float> samples;  // interleaved, full scale +-1.0
  uint64_t frames = 0;         // samples per channel
  uint32_t channels = 0;       // as the file gives it
  uint32_t sample_rate = 0;    // Hz; the mixer resamples
};

using SharedSound = std::shared_ptr<const DecodedSound>;

}  // namespace quarlo::audio
