// wav_bytes.cpp: the WAV image writer.
#include "wav_bytes.h"

#include "quarlo/core/payload.h"

namespace quarlo::script {

std::vector<uint8_t> encode_wav_bytes(uint32_t sample_rate, uint16_t channels, std::span<const uint8_t> pcm16) {
  std::vector<uint8_t> out;
  out.reserve(44 + pcm16.size());
  auto data_len = static_cast<uint32_t>(pcm16.size());
  auto tag = [](const char* t, size_t n) { return std::span(reinterpret_cast<const uint8_t*>(t), n); };
  PayloadWriter w(out);
  w.raw(tag("RIFF", 4));
  w.u32(data_len + 36);
  w.raw(tag("WAVEfmt ", 8));
  w.u32(16);
  w.u16(1);  // integer PCM
  w.u16(channels);
  w.u32(sample_rate);
  w.u32(sample_rate * channels * 2);
  w.u16(static_cast<uint16_t>(channels * 2));
  w.u16(16);
  w.raw(tag("data", 4));
  w.u32(data_len);
  w.raw(pcm16);
  return out;
}

}  // namespace quarlo::script
