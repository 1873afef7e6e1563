// codec.cpp: integer samples become floats of full scale 1.0 by dividing by 2^(bits - 1) (8-bit WAV
// samples are unsigned and read as the byte minus 128). A WAV whose data runs past the file keeps what
// is there; a FLAC frame the decoder cannot read comes out as silence; damaged MP3 frames are skipped.
// The clip keeps the file's rate: the mixer resamples.
#include "codec.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "quarlo/wav/wav_reader.h"

namespace quarlo::audio {
namespace {

bool starts_with(std::span<const uint8_t> f, size_t at, const char* tag) {
  size_t n = std::strlen(tag);
  return f.size() >= at + n && std::memcmp(f.data() + at, tag, n) == 0;
}

SharedSound finish(DecodedSound&& s) {
  s.frames = s.samples.size() / std::max<uint32_t>(s.channels, 1);
  return std::make_shared<const DecodedSound>(std::move(s));
}

// FLAC from memory ------------------------------------------------------------------------------------

struct FlacInput {
  std::span<const uint8_t> file;
  size_t at = 0;
  DecodedSound sound;
  bool has_info = false;
  uint32_t bits = 0;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
  auto& in = *static_cast<FlacInput*>(data);
  size_t n = std::min(*bytes, in.file.size() - in.at);
  if (n == 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  std::memcpy(buffer, in.file.data() + in.at, n);
  in.at += n;
  *bytes = n;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* data) {
  auto& in = *static_cast<FlacInput*>(data);
  if (!in.has_info) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  const double scale = 1.0 / static_cast<double>(uint64_t{1} << (in.bits - 1));
  const uint32_t ch = in.sound.channels;
  for (uint32_t i = 0; i < frame->header.blocksize; ++i)
    for (uint32_t c = 0; c < ch; ++c)
      in.sound.samples.push_back(c < frame->header.channels ? static_cast<float>(channels[c][i] * scale) : 0.0f);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
  auto& in = *static_cast<FlacInput*>(data);
  if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  in.has_info = m->data.stream_info.bits_per_sample >= 4 && m->data.stream_info.channels > 0;
  in.bits = m->data.stream_info.bits_per_sample;
  in.sound.channels = m->data.stream_info.channels;
  in.sound.sample_rate = m->data.stream_info.sample_rate;
  in.sound.samples.reserve(m->data.stream_info.total_samples * m->data.stream_info.channels);
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// MP3 ---------------------------------------------------------------------------------------------------

struct Mpg123Handle {
  mpg123_handle* h = nullptr;
  ~Mpg123Handle() {
    if (h) mpg123_delete(h);
  }
};

}  // namespace

SharedSound decode_sound(std::span<const uint8_t> file) {
  if (starts_with(file, 0, "RIFF") && starts_with(file, 8, "WAVE")) return decode_wav(file);
  if (starts_with(file, 0, "fLaC")) return decode_flac(file);
  if (file.size() >= 3 && (starts_with(file, 0, "ID3") || (file[0] == 0xFF && (file[1] & 0xE0) == 0xE0)))
    return decode_mp3(file);
  return decode_wav(file);
}

SharedSound decode_wav(std::span<const uint8_t> file) {
  Result<wav::WavView> view = wav::read_wav(file);
  if (!view) return nullptr;
  DecodedSound s;
  s.channels = view->format.channels;
  s.sample_rate = view->format.sample_rate;
  size_t n = view->sample_count();
  s.samples.resize(n);
  for (size_t i = 0; i < n; ++i) s.samples[i] = wav::sample_at(*view, i);
  return finish(std::move(s));
}

SharedSound decode_flac(std::span<const uint8_t> file) {
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  if (!d) return nullptr;
  FlacInput in;
  in.file = file;
  bool ok = FLAC__stream_decoder_init_stream(d, &flac_read, nullptr, nullptr, nullptr, nullptr, &flac_write,
                                             &flac_metadata, &flac_error, &in) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  if (ok) ok = FLAC__stream_decoder_process_until_end_of_stream(d) || in.has_info;
  FLAC__stream_decoder_delete(d);
  if (!ok || !in.has_info) return nullptr;
  return finish(std::move(in.sound));
}

SharedSound decode_mp3(std::span<const uint8_t> file) {
  static const bool initialised = mpg123_init() == MPG123_OK;
  if (!initialised) return nullptr;
  Mpg123Handle m;
  m.h = mpg123_new(nullptr, nullptr);
  if (!m.h) return nullptr;
  mpg123_param(m.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(m.h);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i) mpg123_format(m.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(m.h) != MPG123_OK) return nullptr;
  if (mpg123_feed(m.h, file.data(), file.size()) != MPG123_OK) return nullptr;

  DecodedSound s;
  uint64_t frames = 0;
  int failures = 0;
  for (;;) {
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int rc = mpg123_decode_frame(m.h, &num, &audio, &bytes);
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(m.h, &rate, &channels, &encoding);
      if (s.channels == 0) {
        s.channels = static_cast<uint32_t>(channels);
        s.sample_rate = static_cast<uint32_t>(rate);
      }
      continue;
    }
    if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
    if (rc != MPG123_OK) {
      if (++failures > 64) break;  // a run of damage with no frame between: the data is not MP3
      continue;
    }
    failures = 0;
    if (s.channels == 0 || bytes == 0) continue;
    size_t count = bytes / 2;
    for (size_t i = 0; i < count; ++i) {
      int16_t v;  // the decoder's native byte order
      std::memcpy(&v, audio + 2 * i, 2);
      s.samples.push_back(static_cast<float>(v) / 32768.0f);
    }
    frames += count / s.channels;
  }
  if (s.channels == 0 || frames == 0) return nullptr;
  s.frames = frames;
  return std::make_shared<const DecodedSound>(std::move(s));
}

}  // namespace quarlo::audio
