#include "codec.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "quarlo/testing/flac_bytes.h"
#include "quarlo/wav/wav_header.h"

namespace quarlo::audio {
namespace {

using testing::flac_bytes;
using testing::FlacStream;

// The bytes of a string literal, zero bytes inside it included (not its terminating one).
template <size_t N>
std::vector<uint8_t> bytes(const char (&s)[N]) {
  return {s, s + N - 1};
}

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
    Result<SharedSound> s = decode_sound(c.file);
    if (c.frames == 0) {
      EXPECT_FALSE(s);
      continue;
    }
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ((*s)->frames, c.frames);
    EXPECT_EQ((*s)->sample_rate, 22050u);
    EXPECT_EQ((*s)->samples, (std::vector<float>{0.5f, -0.5f, 0.0f}));
  }
}

// A file of none of the three kinds is named in the refusal; a damaged RIFF file keeps the reader's reason.
TEST(Codec, OtherKindsAreNamed) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::string reason;
  } cases[] = {
      {"ogg vorbis made by ffmpeg", read_fixture("vorbis_tone.ogg"), "Ogg Vorbis"},
      {"ogg opus made by ffmpeg", read_fixture("opus_tone.ogg"), "Ogg Opus"},
      {"ogg cut inside its first page", bytes("OggS\0\x02"), "Ogg"},
      {"aiff", bytes("FORM\0\0\0\x20" "AIFFCOMM"), "AIFF"},
      {"m4a", bytes("\0\0\0\x20" "ftypM4A "), "MP4/M4A"},
      {"text", bytes("this is not a sound file"), "unknown, first bytes 74 68 69 73"},
      {"two bytes", {0xFF, 0xFB}, "unknown, first bytes ff fb"},
      {"empty", {}, "an empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SharedSound> s = decode_sound(c.file);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "unsupported sound format: " + c.reason + " (this engine plays WAV, FLAC and MP3)");
  }
  Result<SharedSound> riff = decode_sound(bytes("RIFF\x04\0\0\0WAV"));
  ASSERT_FALSE(riff);
  EXPECT_EQ(riff.error(), "not a RIFF/WAVE file");
}

TEST(Codec, WavFramesAreWholeAndTruncatedDataKeepsWhatIsThere) {
  // Stereo with 5 samples: 2 frames.
  std::vector<uint8_t> wav = pcm16_wav(48000, 2, {1, 2, 3, 4, 5});
  Result<SharedSound> whole = decode_sound(wav);
  ASSERT_TRUE(whole) << whole.error();
  const SharedSound& s = *whole;
  EXPECT_EQ(s->frames, 2u);
  EXPECT_EQ(s->channels, 2u);
  // Cut in the middle of the data: the header still claims all of it.
  std::vector<uint8_t> cut(wav.begin(), wav.end() - 5);
  Result<SharedSound> cut_short = decode_sound(cut);
  ASSERT_TRUE(cut_short) << cut_short.error();
  const SharedSound& t = *cut_short;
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
    Result<SharedSound> r = decode_sound(flac_of(long_samples, c.channels, c.bits, 44100));
    ASSERT_TRUE(r) << r.error();
    const SharedSound& s = *r;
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
  Result<SharedSound> r = decode_sound(file);
  ASSERT_TRUE(r) << r.error();
  const SharedSound& s = *r;
  EXPECT_EQ(s->channels, 2u);
  EXPECT_EQ(s->sample_rate, 48000u);
  EXPECT_EQ(s->samples.size(), 6u * 2304u + 4u * 1152u);
  EXPECT_EQ(s->frames, 6u * 1152u + 4u * 576u);  // mono frames counted with the first frame's 2 channels
  float peak = 0.0f;
  for (float v : s->samples) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f);  // the fixture's quiet tone
  EXPECT_LT(peak, 0.1f);
  // Only the damage: nothing decodes.
  Result<SharedSound> damage = decode_mp3(std::vector<uint8_t>(file.begin() + 1152, file.begin() + 1192));
  ASSERT_FALSE(damage);
  EXPECT_EQ(damage.error(), "no MP3 frame decoded");
}

// A PCM WAV whose fmt chunk says `channels`, `rate` and `bits`, with `data_bytes` bytes of 0x80 (silence
// for 8 bits) and a data chunk declaring `declared` bytes (the real size when absent).
std::vector<uint8_t> wav_of(uint32_t channels, uint32_t rate, uint16_t bits, size_t data_bytes,
                            std::optional<uint32_t> declared = std::nullopt) {
  std::vector<uint8_t> out = wav::wav_header(wav::WavLayout::Pcm16, rate, static_cast<uint16_t>(channels),
                                             declared.value_or(static_cast<uint32_t>(data_bytes)));
  out[22] = static_cast<uint8_t>(channels);
  out[23] = static_cast<uint8_t>(channels >> 8);
  out[34] = static_cast<uint8_t>(bits);
  out.resize(out.size() + data_bytes, 0x80);
  return out;
}

// A fmt chunk of 15 bytes: one short of the PCM layout.
std::vector<uint8_t> wav_with_short_fmt() {
  std::vector<uint8_t> out = wav_of(1, 8000, 16, 2);
  out[16] = 15;
  out.erase(out.begin() + 35);
  return out;
}

// `count` copies of the MP3 fixture's frame at `at` (192 bytes each, self-contained).
std::vector<uint8_t> mp3_frames(size_t at, size_t count, uint8_t byte2_or = 0) {
  std::vector<uint8_t> fixture = read_fixture("stereo_then_mono.mp3");
  std::vector<uint8_t> frame(fixture.begin() + static_cast<std::ptrdiff_t>(at), fixture.begin() + static_cast<std::ptrdiff_t>(at + 192));
  frame[2] |= byte2_or;
  std::vector<uint8_t> out;
  out.reserve(frame.size() * count);
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}
constexpr size_t kStereoFrame = 0, kMonoFrame = 1192;  // MPEG-1 Layer III at 48 kHz: 1152 frames each

FlacStream flac(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t block, uint64_t blocks, uint64_t announced) {
  return FlacStream{channels, rate, bits, block, blocks, announced, 0};
}

// Every header field a file gives, at and past its bounds, in each format. A file decodes to its
// frames, channels and rate, or is refused with its reason; a refused one never allocates what its header
// announces (a sanitizer build would stop on an allocation that large).
TEST(Codec, HostileHeadersDecodeOrAreRefusedWithTheReason) {
  const uint64_t kAllBits36 = (uint64_t{1} << 36) - 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string error;  // empty: decodes
    uint64_t frames = 0;
    uint32_t channels = 0, rate = 0;
  };
  const Case cases[] = {
      {"wav rate 0", wav_of(1, 0, 16, 4), "a sample rate of 0 Hz is outside 1..768000 Hz"},
      {"wav rate 1", wav_of(1, 1, 16, 4), "", 2, 1, 1},
      {"wav rate 768000", wav_of(1, 768000, 16, 4), "", 2, 1, 768000},
      {"wav rate 768001", wav_of(1, 768001, 16, 4), "a sample rate of 768001 Hz is outside 1..768000 Hz"},
      {"wav rate 2^32-1", wav_of(1, 0xFFFFFFFF, 16, 4), "a sample rate of 4294967295 Hz is outside 1..768000 Hz"},
      {"wav 0 channels", wav_of(0, 8000, 16, 4), "0 channels is outside 1..8"},
      {"wav 8 channels", wav_of(8, 8000, 16, 16), "", 1, 8, 8000},
      {"wav 9 channels", wav_of(9, 8000, 16, 18), "9 channels is outside 1..8"},
      {"wav 65535 channels", wav_of(65535, 8000, 16, 4), "65535 channels is outside 1..8"},
      {"wav 12 bits", wav_of(1, 8000, 12, 4), "unsupported sample format 1 with 12 bits"},
      {"wav fmt of 15 bytes", wav_with_short_fmt(), "fmt chunk of 15 bytes is too short"},
      {"wav data declared 4 GiB, 6 bytes there", wav_of(1, 8000, 16, 6, 0xFFFFFFFF), "", 3, 1, 8000},
      {"wav 300 s at 1 Hz", wav_of(1, 1, 16, 600), "", 300, 1, 1},
      {"wav 301 s at 1 Hz", wav_of(1, 1, 16, 602), "longer than 300 s (301 s)"},
      {"wav 256 MiB decoded and 32 bytes", wav_of(8, 768000, 8, (size_t{64} << 20) + 8), "larger than 256 MiB decoded (257 MiB)"},
      {"flac rate 0", flac_bytes(flac(1, 0, 16, 16, 1, 16)), "a sample rate of 0 Hz is outside 1..768000 Hz"},
      {"flac rate 1", flac_bytes(flac(1, 1, 16, 16, 1, 16)), "", 16, 1, 1},
      {"flac rate 768000", flac_bytes(flac(1, 768000, 16, 16, 1, 16)), "", 16, 1, 768000},
      {"flac rate 768001", flac_bytes(flac(1, 768001, 16, 16, 1, 16)), "a sample rate of 768001 Hz is outside 1..768000 Hz"},
      {"flac 8 channels", flac_bytes(flac(8, 48000, 16, 16, 2, 32)), "", 32, 8, 48000},
      {"flac 3 bits", flac_bytes(flac(1, 8000, 3, 16, 1, 16)), "3 bits per sample is outside 4..32"},
      {"flac 4 bits", flac_bytes(flac(1, 8000, 4, 16, 1, 16)), "", 16, 1, 8000},
      {"flac 24 bits", flac_bytes(flac(2, 8000, 24, 16, 1, 16)), "", 16, 2, 8000},
      {"flac announcing 2^36-1 samples", flac_bytes(flac(2, 44100, 16, 4096, 1, kAllBits36)), "longer than 300 s (1558265 s)"},
      {"flac announcing 10 min at 8 ch, 96 kHz", flac_bytes(flac(8, 96000, 16, 65535, 2, 57600000)), "longer than 300 s (600 s)"},
      {"flac announcing 100 s at 8 ch, 96 kHz", flac_bytes(flac(8, 96000, 16, 65535, 2, 9600000)), "larger than 256 MiB decoded (293 MiB)"},
      {"flac announcing more than it holds", flac_bytes(flac(1, 44100, 16, 4096, 1, 1000000)), "", 4096, 1, 44100},
      {"flac announcing less than it holds", flac_bytes(flac(1, 44100, 16, 4096, 3, 10)), "", 12288, 1, 44100},
      {"flac unannounced, 300 s at 1 kHz", flac_bytes(flac(1, 1000, 16, 1000, 300, 0)), "", 300000, 1, 1000},
      {"flac unannounced, 301 s at 1 kHz", flac_bytes(flac(1, 1000, 16, 1000, 301, 0)), "longer than 300 s"},
      {"flac unannounced, 10 min of 8 ch at 96 kHz", flac_bytes(flac(8, 96000, 16, 65535, 879, 0)), "larger than 256 MiB decoded"},
      {"mp3 stereo at 48 kHz", mp3_frames(kStereoFrame, 2), "", 2304, 2, 48000},
      {"mp3 with a reserved rate", mp3_frames(kStereoFrame, 2, 0x0C), "no MP3 frame decoded"},
      {"mp3 with a bad bitrate", mp3_frames(kStereoFrame, 2, 0xF0), "no MP3 frame decoded"},
      {"mp3 of 300.02 s", mp3_frames(kMonoFrame, 12501), "longer than 300 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SharedSound> s = decode_sound(c.file);
    if (!c.error.empty()) {
      ASSERT_FALSE(s) << (*s)->frames << " frames";
      EXPECT_EQ(s.error(), c.error);
      continue;
    }
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ((*s)->frames, c.frames);
    EXPECT_EQ((*s)->channels, c.channels);
    EXPECT_EQ((*s)->sample_rate, c.rate);
    EXPECT_EQ((*s)->samples.size(), c.frames * c.channels);
  }
}

// A slice decodes up to its budget and stops within one frame of the file past it; slices put
// together give the clip a whole decode gives.
TEST(Codec, SlicesEndNearTheirBudgetAndAddUpToTheWholeClip) {
  std::vector<int16_t> ramp(10000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 3);
  FlacStream constant{2, 8000, 16, 1000, 9, 0, -4096};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t budget;
    size_t frame;  // samples of one frame of the file: the most a slice may pass its budget by
  };
  const Case cases[] = {
      {"wav", pcm16_wav(8000, 1, ramp), 3000, 0},
      {"flac", flac_bytes(constant), 5000, 2000},
      {"mp3", read_fixture("stereo_then_mono.mp3"), 1, 2304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SharedSound> whole = decode_sound(c.file);
    ASSERT_TRUE(whole) << whole.error();
    Result<std::unique_ptr<SoundDecode>> d = begin_decode(c.file);
    ASSERT_TRUE(d) << d.error();
    size_t slices = 0;
    for (;;) {
      const uint64_t before = (*d)->samples();
      Result<bool> r = (*d)->step(c.budget);
      ASSERT_TRUE(r) << r.error();
      ++slices;
      ASSERT_LE((*d)->samples() - before, c.budget + c.frame);
      if (*r) break;
      ASSERT_GE((*d)->samples() - before, c.budget);
    }
    EXPECT_GT(slices, 2u);
    SharedSound pieced = (*d)->finish();
    EXPECT_EQ(pieced->frames, (*whole)->frames);
    EXPECT_EQ(pieced->channels, (*whole)->channels);
    EXPECT_EQ(pieced->samples, (*whole)->samples);
  }
}

}  // namespace
}  // namespace quarlo::audio
