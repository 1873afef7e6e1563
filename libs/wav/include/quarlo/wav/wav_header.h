// wav_header.h: the RIFF/WAVE header of the two layouts this engine writes, and whole WAV images.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarlo::wav {

// The layouts written: 16-bit integer PCM with a 16-byte fmt chunk (44 header bytes), and 32-bit float
// in the WAVE_FORMAT_EXTENSIBLE layout with a 40-byte fmt chunk (68 header bytes).
enum class WavLayout : uint8_t { Pcm16, Float32 };

// Header bytes before the samples: 44 or 68.
size_t header_size(WavLayout layout);

// The header for `data_bytes` bytes of samples; the RIFF size is the file size less 8.
std::vector<uint8_t> wav_header(WavLayout layout, uint32_t sample_rate, uint16_t channels, uint32_t data_bytes);

// A whole 16-bit PCM WAV image around little-endian i16 samples: exactly 44 + pcm16.size() bytes.
std::vector<uint8_t> encode_pcm16_image(uint32_t sample_rate, uint16_t channels, std::span<const uint8_t> pcm16);

}  // namespace quarlo::wav
