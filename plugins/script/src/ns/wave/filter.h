// filter.h: the wave engine's filters: one-pole low-pass, feedback delay and the state-variable filter.
#pragma once

#include "ns/wave/patch.h"
#include "ns/wave/wave_buffer.h"

namespace quarlo::script {

// y += (1 - e^(-2π cutoff / rate)) × (x - y), each channel from rest.
void apply_onepole_lowpass(WaveBuffer& buf, double cutoff_hz);
// Echoes every round(seconds × rate) frames at level mix, each further one by feedback; a delay of the
// clip's length or more does nothing.
void apply_delay(WaveBuffer& buf, double seconds, double feedback, double mix);
// A trapezoidal state-variable filter, 12 dB per octave, its cutoff recomputed per 16-frame block when an
// envelope or LFO modulates it.
void svf_filter(WaveBuffer& buf, const FilterOpts& opts);

}  // namespace quarlo::script
