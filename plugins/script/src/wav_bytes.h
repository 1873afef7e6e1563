// wav_bytes.h: a canonical 44-byte-header PCM WAV image around 16-bit samples, the form in which the
// script hands the sounds it generates to the audio plugin.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarlo::script {

// RIFF/WAVE with one 16-byte fmt chunk (PCM, 16 bits) and the data chunk; exactly 44 + bytes.size().
std::vector<uint8_t> encode_wav_bytes(uint32_t sample_rate, uint16_t channels, std::span<const uint8_t> pcm16);

}  // namespace quarlo::script
