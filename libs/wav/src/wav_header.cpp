// wav_header.cpp: both header layouts, fields little-endian in RIFF order.
#include "quarlo/wav/wav_header.h"

#include "quarlo/core/payload.h"

namespace quarlo::wav {
namespace {

std::span<const uint8_t> tag(const char* t) { return {reinterpret_cast<const uint8_t*>(t), 4}; }

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: 00000003-0000-0010-8000-00aa00389b71, stored as its fields little-endian.
constexpr uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

size_t header_size(WavLayout layout) { return layout == WavLayout::Pcm16 ? 44 : 68; }

std::vector<uint8_t> wav_header(WavLayout layout, uint32_t sample_rate, uint16_t channels, uint32_t data_bytes) {
  std::vector<uint8_t> out;
  out.reserve(header_size(layout));
  PayloadWriter w(out);
  const bool pcm = layout == WavLayout::Pcm16;
  const uint16_t bytes_per_sample = pcm ? 2 : 4;
  w.raw(tag("RIFF"));
  w.u32(static_cast<uint32_t>(header_size(layout) - 8) + data_bytes);
  w.raw(tag("WAVE"));
  w.raw(tag("fmt "));
  w.u32(pcm ? 16 : 40);
  w.u16(pcm ? 1 : 0xFFFE);
  w.u16(channels);
  w.u32(sample_rate);
  w.u32(sample_rate * channels * bytes_per_sample);
  w.u16(static_cast<uint16_t>(channels * bytes_per_sample));
  w.u16(static_cast<uint16_t>(bytes_per_sample * 8));
  if (!pcm) {
    w.u16(22);  // extension size
    w.u16(32);  // valid bits
    w.u32(channels == 2 ? 3 : 0);  // front left and right
    w.raw(std::span<const uint8_t>(kFloatGuid));
  }
  w.raw(tag("data"));
  w.u32(data_bytes);
  return out;
}

std::vector<uint8_t> encode_pcm16_image(uint32_t sample_rate, uint16_t channels, std::span<const uint8_t> pcm16) {
  std::vector<uint8_t> out = wav_header(WavLayout::Pcm16, sample_rate, channels, static_cast<uint32_t>(pcm16.size()));
  out.insert(out.end(), pcm16.begin(), pcm16.end());
  return out;
}

}  // namespace quarlo::wav
