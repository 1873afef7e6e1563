// voice.h: the generators that add new sound into a buffer: band-limited voices and xorshift noise.
#pragma once

#include <cstdint>
#include <optional>

#include "ns/wave/patch.h"
#include "ns/wave/wave_buffer.h"

namespace quarlo::script {

// Adds a voice over frame_range(from, to), its frequency gliding linearly from f0 Hz towards f1 Hz.
// A patch with one partial and no FM takes the simpler single-partial loop.
void render_voice(WaveBuffer& buf, const VoicePatch& patch, double f0, double f1, double from, double to,
                  double gain);

// The general loop (any partials, FM); render_voice_single must match it sample for sample.
void render_voice_general(WaveBuffer& buf, const VoicePatch& patch, double f0, double f1, double from,
                          double to, double gain);
void render_voice_single(WaveBuffer& buf, const VoicePatch& patch, double f0, double f1, double from,
                         double to, double gain);

// Adds white noise over frame_range(from, to); seed 0 plays as seed 1.
void render_noise(WaveBuffer& buf, uint32_t seed, const std::optional<Envelope>& env, double from, double to,
                  double gain);

}  // namespace quarlo::script
