// wav_reader.h: the RIFF/WAVE reader: the format of a file and its sample bytes, integer or float.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quarlo/core/result.h"

namespace quarlo::wav {

enum class SampleKind : uint8_t { Int, Float };

// What a file's fmt chunk says; WAVE_FORMAT_EXTENSIBLE is resolved to its sub-format.
struct WavFormat {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleKind kind = SampleKind::Int;
  uint16_t bits = 0;  // 8, 16, 24 or 32 for Int; 32 or 64 for Float
};

// A parsed file; `data` borrows the file's bytes.
struct WavView {
  WavFormat format;
  std::span<const uint8_t> data;  // whole samples only; a data chunk running past the file ends with it
  size_t sample_count() const { return data.size() / (format.bits / 8u); }
};

// The sound layouts the engine plays, whatever the file format: 1..8 channels at 1..768000 Hz.
inline constexpr uint32_t kMaxChannels = 8;
inline constexpr uint32_t kMaxSampleRate = 768000;  // Hz
// Refuses a channel count or a sample rate outside those ranges, naming the value and the range.
Result<void> check_sound_layout(uint32_t channels, uint32_t sample_rate);

// Rejects what is not RIFF/WAVE, lacks a fmt or data chunk, has a format other than integer PCM of
// 8/16/24/32 bits or float of 32/64 bits, or a layout check_sound_layout refuses.
Result<WavView> read_wav(std::span<const uint8_t> file);

// Sample i of the data as a value of full scale 1.0: integer samples (8-bit ones unsigned, read as the
// byte minus 128) divided by 2^(bits - 1), floats as they are.
float sample_at(const WavView& view, size_t i);

}  // namespace quarlo::wav
