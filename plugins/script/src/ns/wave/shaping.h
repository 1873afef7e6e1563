// shaping.h: operations that change the level of a buffer's samples in place: gain, clamp, drive, fades, LFO.
#pragma once

#include "ns/wave/patch.h"
#include "ns/wave/wave_buffer.h"

namespace quarlo::script {

void apply_gain(WaveBuffer& buf, double g);
void apply_clamp(WaveBuffer& buf);
// Scales so that the largest magnitude becomes `peak`; a silent buffer stays silent.
void apply_normalize(WaveBuffer& buf, double peak);
// tanh(amount × s) / tanh(amount): soft saturation keeping full scale at full scale.
void apply_drive(WaveBuffer& buf, double amount);
void apply_fade_in(WaveBuffer& buf, double seconds);
void apply_fade_out(WaveBuffer& buf, double seconds);
// Multiplies frame_range(from, to) by the envelope spanning that range; other frames are unchanged.
void envelope_level(WaveBuffer& buf, const Envelope& env, double from, double to);
// A cosine tremolo starting at level 1 and dipping to 1 - depth half a cycle later.
void apply_lfo(WaveBuffer& buf, double rate_hz, double depth);
// Rotates the frames right by round(seconds × rate); a negative shift moves the sound earlier.
void apply_shift(WaveBuffer& buf, double seconds);

}  // namespace quarlo::script
