#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarlo/testing/temp_dir.h"
#include "quarlo/wav/wav_file.h"
#include "quarlo/wav/wav_header.h"
#include "quarlo/wav/wav_reader.h"

namespace quarlo::wav {
namespace {

std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A WAV image with a fmt chunk of `fmt_body` and a data chunk declaring `declared` bytes of `data`.
std::vector<uint8_t> image(std::vector<uint8_t> fmt_body, std::vector<uint8_t> data, uint32_t declared) {
  auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int b = 0; b < 4; ++b) v.push_back(static_cast<uint8_t>(x >> (8 * b)));
  };
  std::vector<uint8_t> v{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  u32(v, static_cast<uint32_t>(fmt_body.size()));
  v.insert(v.end(), fmt_body.begin(), fmt_body.end());
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  u32(v, declared);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::vector<uint8_t> fmt_chunk(uint16_t tag, uint16_t channels, uint16_t bits, bool extensible = false) {
  uint16_t outer = extensible ? 0xFFFE : tag;
  std::vector<uint8_t> f{static_cast<uint8_t>(outer), static_cast<uint8_t>(outer >> 8),
                         static_cast<uint8_t>(channels), 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0,
                         static_cast<uint8_t>(bits), 0};
  if (extensible) {
    f.insert(f.end(), {22, 0, static_cast<uint8_t>(bits), 0, 3, 0, 0, 0, static_cast<uint8_t>(tag), 0});
    f.insert(f.end(), {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
  }
  return f;
}

TEST(WavReader, SampleScalingByFormat) {
  struct Case {
    const char* name;
    std::vector<uint8_t> fmt;
    std::vector<uint8_t> data;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"u8", fmt_chunk(1, 1, 8), {0, 192, 128}, {-1.0f, 0.5f, 0.0f}},
      {"s16", fmt_chunk(1, 1, 16), {0x00, 0x40, 0x00, 0x80}, {0.5f, -1.0f}},
      {"s24", fmt_chunk(1, 1, 24), {0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF}, {0.5f, -1.0f / 8388608.0f}},
      {"s32", fmt_chunk(1, 1, 32), {0, 0, 0, 0xC0}, {-0.5f}},
      {"f32", fmt_chunk(3, 1, 32), {0, 0, 0xC0, 0x3F}, {1.5f}},
      {"f64", fmt_chunk(3, 1, 64), {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, {-0.5f}},
      {"extensible s16", fmt_chunk(1, 2, 16, true), {0x00, 0x40, 0x00, 0xC0}, {0.5f, -0.5f}},
      {"extensible f32", fmt_chunk(3, 1, 32, true), {0, 0, 0x80, 0x3E}, {0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = image(c.fmt, c.data, static_cast<uint32_t>(c.data.size()));
    auto view = read_wav(file);  // borrows the file's bytes
    ASSERT_TRUE(view) << view.error();
    ASSERT_EQ(view->sample_count(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(sample_at(*view, i), c.want[i]) << i;
  }
}

TEST(WavReader, DataRunningPastTheFileEndsWithIt) {
  // Declares 100 bytes, holds 5: two whole 16-bit samples, the odd byte dropped.
  std::vector<uint8_t> file = image(fmt_chunk(1, 2, 16), {0, 0x40, 0, 0x40, 7}, 100);
  auto view = read_wav(file);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->sample_count(), 2u);
  EXPECT_EQ(view->format.channels, 2);
  EXPECT_EQ(view->format.sample_rate, 44100u);
}

TEST(WavReader, Rejects) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> no_data = image(fmt_chunk(1, 1, 16), {}, 0);
  no_data.resize(no_data.size() - 8);
  const Case cases[] = {
      {"eleven bytes", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}},
      {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"no chunks", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"12-bit pcm", image(fmt_chunk(1, 1, 12), {0, 0}, 2)},
      {"16-bit float", image(fmt_chunk(3, 1, 16), {0, 0}, 2)},
      {"adpcm", image(fmt_chunk(2, 1, 4), {0, 0}, 2)},
      {"no channels", image(fmt_chunk(1, 0, 16), {0, 0}, 2)},
      {"no data chunk", no_data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_wav(c.file));
  }
}

TEST(WavHeader, FloatLayoutExactBytes) {
  std::vector<uint8_t> h = wav_header(WavLayout::Float32, 48000, 2, 80);
  const std::vector<uint8_t> want{
      'R', 'I', 'F', 'F', 140, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0,
      0xFE, 0xFF, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xDC, 0x05, 0, 8, 0, 32, 0, 22, 0, 32, 0, 3, 0, 0, 0,
      3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71, 'd', 'a', 't', 'a', 80, 0, 0, 0};
  EXPECT_EQ(h, want);
  std::vector<uint8_t> pcm = encode_pcm16_image(22050, 1, std::vector<uint8_t>{1, 2, 3, 4});
  ASSERT_EQ(pcm.size(), 48u);
  const std::vector<uint8_t> pcm_head{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0,
                                      2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(pcm, pcm_head);
}

class WavFileTest : public ::testing::Test {
 protected:
  quarlo::testing::TempDir scratch_{"wav"};
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(WavFileTest, CompleteAfterEveryUpdateAndReadsBack) {
  auto path = dir_ / "a.wav";
  auto f = WavFile::create(path, WavLayout::Pcm16, 44100, 2);
  ASSERT_TRUE(f) << f.error();
  ASSERT_TRUE(f->write_i16(std::vector<int16_t>{16384, -32768}));
  ASSERT_TRUE(f->update_header());
  auto bytes = file_bytes(path);
  auto view = read_wav(bytes);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->sample_count(), 2u);
  EXPECT_EQ(sample_at(*view, 0), 0.5f);
  EXPECT_EQ(sample_at(*view, 1), -1.0f);
  ASSERT_TRUE(f->write_i16(std::vector<int16_t>{1, 2}));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(read_wav(file_bytes(path))->sample_count(), 4u);
  EXPECT_EQ(file_bytes(path).size(), 44u + 8u);

  auto g = WavFile::create(dir_ / "b.wav", WavLayout::Float32, 48000, 2);
  ASSERT_TRUE(g->write_f32(std::vector<float>{0.25f, -2.0f}));
  ASSERT_TRUE(g->close());
  std::vector<uint8_t> b = file_bytes(dir_ / "b.wav");
  auto fv = read_wav(b);
  ASSERT_TRUE(fv);
  EXPECT_EQ(fv->format.kind, SampleKind::Float);
  EXPECT_EQ(sample_at(*fv, 1), -2.0f);
}

TEST_F(WavFileTest, RefusesALinkAndKnowsItsOwnFile) {
  auto target = dir_ / "target";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, dir_ / "link.wav");
  EXPECT_FALSE(WavFile::create(dir_ / "link.wav", WavLayout::Pcm16, 48000, 2));
  EXPECT_EQ(file_bytes(target).size(), 4u);

  auto path = dir_ / "own.wav";
  auto f = WavFile::create(path, WavLayout::Pcm16, 48000, 2);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->is_file_at(path));
  std::filesystem::remove(path);
  std::ofstream(path) << "other";
  EXPECT_FALSE(f->is_file_at(path));
}

}  // namespace
}  // namespace quarlo::wav
