// reverb.h: a Schroeder reverb of four damped combs and two all-passes per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ns/wave/wave_buffer.h"

namespace quarlo::script {

// One delay line inside a shared store.
struct DelayLine {
  std::size_t offset = 0;  // first slot in the store
  std::size_t length = 1;  // samples, at least 1
  std::size_t pos = 0;     // next slot to read and write
};

// Appends a line of max(round(seconds × rate), 1) zeroed samples to the store.
DelayLine alloc_delay_line(std::vector<double>& store, double seconds, uint32_t rate);

// size 0..1 sets the decay time (0.2 s × 25^size to fall 60 dB), damp 0..1 the comb damping, mix the wet
// share. The tail past the clip's end is dropped.
void schroeder_reverb(WaveBuffer& buf, double size, double damp, double mix);

}  // namespace quarlo::script
