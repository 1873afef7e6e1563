#include "codec.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarlo/wav/wav_header.h"

namespace quarlo::audio {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> read_fixture(const char* name) {
  std::ifstream in(std::string("data/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> pcm16_wav(uint32_t rate, uint16_t channels, std::vector<int16_t> samples) {
  std::vector<uint8_t> pcm;
  for (int16_t s : samples) {
    pcm.push_back(static_cast<uint8_t>(s));
    pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return wav::encode_pcm16_image(rate, channels, pcm);
}

// Encodes interleaved integer samples losslessly with libFLAC, in memory.
std::vector<uint8_t> flac_of(const std::vector<int32_t>& samples, uint32_t channels, uint32_t bits, uint32_t rate) {
  std::vector<uint8_t> out;
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(e, channels);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, rate);
  FLAC__stream_encoder_set_compression_level(e, 5);
  auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n, uint32_t, uint32_t,
                  void* data) {
    auto* v = static_cast<std::vector<uint8_t>*>(data);
    v->insert(v->end(), buffer, buffer + n);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  EXPECT_EQ(FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &out),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(e, samples.data(), static_cast<uint32_t>(samples.size() / channels)));
  EXPECT_TRUE(FLAC__stream_encoder_finish(e));
  FLAC__stream_encoder_delete(e);
  return out;
}

TEST(Codec, KindByFirstBytesAndTheWavFallback) {
  std::vector<uint8_t> wav = pcm16_wav(22050, 1, {16384, -16384, 0});
  std::vector<uint8_t> wav_without_riff = wav;
  wav_without_riff[0] = 'X';
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t frames;  // 0: does not decode
  };
  const Case cases[] = {
      {"wav", wav, 3},
      {"12 bytes RIFF....WAVE", bytes("RIFF\x04\0\0\0WAVE"), 0},
      {"11 bytes RIFF", bytes("RIFF\x04\0\0\0WAV"), 0},
      {"two bytes of frame sync", {0xFF, 0xFB}, 0},
      {"ID3 and nothing playable", bytes("ID3\x04\0\0\0\0\0\0nothing here"), 0},
      {"fLaC and junk", bytes("fLaC\0\0\0\0junkjunkjunk"), 0},
      {"empty", {}, 0},
      {"text", bytes("this is not a sound file"), 0},
      {"not RIFF", wav_without_riff, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedSound s = decode_sound(c.file);
    if (c.frames == 0) {
      EXPECT_FALSE(s);
      continue;
    }
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frames, c.frames);
    EXPECT_EQ(s->sample_rate, 22050u);
    EXPECT_EQ(s->samples, (std::vector<float>{0.5f, -0.5f, 0.0f}));
  }
}

TEST(Codec, WavFramesAreWholeAndTruncatedDataKeepsWhatIsThere) {
  // Stereo with 5 samples: 2 frames.
  std::vector<uint8_t> wav = pcm16_wav(48000, 2, {1, 2, 3, 4, 5});
  SharedSound s = decode_sound(wav);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->frames, 2u);
  EXPECT_EQ(s->channels, 2u);
  // Cut in the middle of the data: the header still claims all of it.
  std::vector<uint8_t> cut(wav.begin(), wav.end() - 5);
  SharedSound t = decode_sound(cut);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->samples.size(), 2u);
  EXPECT_EQ(t->frames, 1u);
  EXPECT_EQ(t->samples[1], 2.0f / 32768.0f);
}

TEST(Codec, FlacDecodesLosslesslyScaledByItsBitDepth) {
  struct Case {
    const char* name;
    uint32_t bits, channels;
    std::vector<int32_t> samples;
    double scale;
  };
  const Case cases[] = {
      {"16-bit stereo", 16, 2, {16384, -32768, 32767, 1, -1, 0, 1000, -1000}, 32768.0},
      {"24-bit mono", 24, 1, {4194304, -8388608, 8388607, 3}, 8388608.0},
      {"8-bit mono", 8, 1, {64, -128, 127, 0}, 128.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> long_samples;
    for (int rep = 0; rep < 600; ++rep) long_samples.insert(long_samples.end(), c.samples.begin(), c.samples.end());
    SharedSound s = decode_sound(flac_of(long_samples, c.channels, c.bits, 44100));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channels, c.channels);
    EXPECT_EQ(s->sample_rate, 44100u);
    EXPECT_EQ(s->frames, long_samples.size() / c.channels);
    ASSERT_EQ(s->samples.size(), long_samples.size());
    for (size_t i = 0; i < long_samples.size(); ++i)
      ASSERT_EQ(s->samples[i], static_cast<float>(long_samples[i] / c.scale)) << i;
  }
}

TEST(Codec, Mp3KeepsTheFirstFramesLayoutAndSkipsDamage) {
  // Six stereo frames, 40 damaged bytes, four mono frames (tests/data/make_mp3.py).
  std::vector<uint8_t> file = read_fixture("stereo_then_mono.mp3");
  ASSERT_EQ(file.size(), 1960u);
  SharedSound s = decode_sound(file);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->channels, 2u);
  EXPECT_EQ(s->sample_rate, 48000u);
  EXPECT_EQ(s->samples.size(), 6u * 2304u + 4u * 1152u);
  EXPECT_EQ(s->frames, 6u * 1152u + 4u * 576u);  // mono frames counted with the first frame's 2 channels
  float peak = 0.0f;
  for (float v : s->samples) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f);  // the fixture's quiet tone
  EXPECT_LT(peak, 0.1f);
  // Only the damage: nothing decodes.
  EXPECT_FALSE(decode_mp3(std::vector<uint8_t>(file.begin() + 1152, file.begin() + 1192)));
}

}  // namespace
}  // namespace quarlo::audio
