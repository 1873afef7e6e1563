// wav_reader.cpp: chunks are walked in order, each padded to an even size; the first fmt and the first
// data chunk count. The data chunk is the last one read: its declared size may run past the end of the
// file (a file cut short while written), and then the samples end where the file does.
#include "quarlo/wav/wav_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace quarlo::wav {
namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
bool is_tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

Result<WavFormat> read_fmt(std::span<const uint8_t> body) {
  if (body.size() < 16) return err(fmt::format("fmt chunk of {} bytes is too short", body.size()));
  uint16_t tag = le16(&body[0]);
  WavFormat f;
  f.channels = le16(&body[2]);
  f.sample_rate = le32(&body[4]);
  f.bits = le16(&body[14]);
  if (tag == kExtensible) {
    if (body.size() < 40) return err("extensible fmt chunk is too short");
    tag = le16(&body[24]);  // the sub-format GUID begins with the plain format tag
  }
  if (tag == kPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32))
    f.kind = SampleKind::Int;
  else if (tag == kFloat && (f.bits == 32 || f.bits == 64))
    f.kind = SampleKind::Float;
  else
    return err(fmt::format("unsupported sample format {} with {} bits", tag, f.bits));
  if (Result<void> layout = check_sound_layout(f.channels, f.sample_rate); !layout) return err(layout.error());
  return f;
}

}  // namespace

Result<void> check_sound_layout(uint32_t channels, uint32_t sample_rate) {
  if (channels < 1 || channels > kMaxChannels)
    return err(fmt::format("{} channels is outside 1..{}", channels, kMaxChannels));
  if (sample_rate < 1 || sample_rate > kMaxSampleRate)
    return err(fmt::format("a sample rate of {} Hz is outside 1..{} Hz", sample_rate, kMaxSampleRate));
  return {};
}

Result<WavView> read_wav(std::span<const uint8_t> file) {
  if (file.size() < 12 || !is_tag(&file[0], "RIFF") || !is_tag(&file[8], "WAVE")) return err("not a RIFF/WAVE file");
  std::optional<WavFormat> format;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint8_t* head = &file[at];
    size_t size = le32(head + 4);
    size_t body = at + 8;
    size_t available = std::min(size, file.size() - body);
    if (is_tag(head, "fmt ")) {
      if (format) { at = body + size + (size & 1); continue; }
      Result<WavFormat> f = read_fmt(file.subspan(body, available));
      if (!f) return err(f.error());
      format = *f;
    } else if (is_tag(head, "data")) {
      if (!format) return err("data chunk before the fmt chunk");
      size_t bytes = format->bits / 8u;
      WavView view{*format, file.subspan(body, available - available % bytes)};
      return view;
    }
    if (size > file.size() - body) break;
    at = body + size + (size & 1);
  }
  return err(format ? "no data chunk" : "no fmt chunk");
}

float sample_at(const WavView& view, size_t i) {
  const WavFormat& f = view.format;
  const uint8_t* p = view.data.data() + i * (f.bits / 8u);
  if (f.kind == SampleKind::Float) {
    if (f.bits == 32) {
      uint32_t u = le32(p);
      float v;
      std::memcpy(&v, &u, 4);
      return v;
    }
    uint64_t u = uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32;
    double v;
    std::memcpy(&v, &u, 8);
    return static_cast<float>(v);
  }
  switch (f.bits) {
    case 8: return static_cast<float>(int{p[0]} - 128) / 128.0f;
    case 16: return static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
    case 24: {
      int32_t v = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) >> 8;
      return static_cast<float>(v) / 8388608.0f;
    }
    default: return static_cast<float>(static_cast<double>(static_cast<int32_t>(le32(p))) / 2147483648.0);
  }
}

}  // namespace quarlo::wav
