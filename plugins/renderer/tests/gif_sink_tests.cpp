// GIF recordings: the palette, the dither of white, black and mid grey, the frame delays, and a 4x4
// recording read back with giflib's decoder (version, loop, delays, disposal, no local tables, frames
// of other sizes scaled to the first's).
#include "gif_sink.h"

#include "record_sink.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "quarlo/testing/temp_dir.h"
#include "record_fixtures.h"
#include "record_writer.h"

namespace quarlo::renderer {
namespace {

using namespace testing;

std::vector<uint8_t> solid_rgba(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px;
  for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, 0});
  return px;
}

TEST(GifPalette, LevelsAndOrder) {
  std::array<uint8_t, 756> p = gif_palette();
  auto entry = [&](size_t i) { return std::array<uint8_t, 3>{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}; };
  EXPECT_EQ(entry(0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(entry(251), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(entry((1 * 7 + 3) * 6 + 5), (std::array<uint8_t, 3>{51, 128, 255})) << "red outermost, blue innermost";
  EXPECT_EQ(entry((4 * 7 + 5) * 6 + 2), (std::array<uint8_t, 3>{204, 213, 102}));
}

TEST(GifQuantize, WhiteBlackAndGrey) {
  std::vector<uint8_t> white = gif_quantize(solid_rgba(8, 8, 255, 255, 255), 8);
  std::vector<uint8_t> black = gif_quantize(solid_rgba(8, 8, 0, 0, 0), 8);
  EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](uint8_t i) { return i == 251; }));
  EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](uint8_t i) { return i == 0; }));
  std::vector<uint8_t> grey = gif_quantize(solid_rgba(8, 8, 128, 128, 128), 8);
  std::set<uint8_t> used(grey.begin(), grey.end());
  EXPECT_GT(used.size(), 1u) << "mid grey dithers between neighbouring levels";
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(grey[y * 8 + x], grey[(y % 4) * 8 + x % 4]) << "repeats every 4 pixels: " << x << "," << y;
    }
  // Red and blue: 128/255 x 5 = 2.51 rounds down to 2 where the threshold is below -0.01 (the Bayer
  // cells 0 to 7) and up to 3 elsewhere; green: 128/255 x 6 = 3.01 is 3 for every threshold.
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (uint32_t i = 0; i < 16; ++i) {
    uint8_t index = grey[(i / 4) * 8 + i % 4];
    int rb = kBayer[i / 4][i % 4] < 8 ? 2 : 3;
    EXPECT_EQ(index, (rb * 7 + 3) * 6 + rb) << "pixel " << i;
  }
}

// The delays of a GIF file, one per image.
std::vector<int> gif_delays(const std::string& path) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "cannot decode " << path;
    return {};
  }
  std::vector<int> delays;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    delays.push_back(gcb.DelayTime);
  }
  DGifCloseFile(gif, &code);
  return delays;
}

// A GIF lasts as long as the recording at every frame rate: its delays are whole centiseconds between
// rounded start times, none below 2, so above 50 frames a second some frames are merged into the one
// before them.
TEST(GifRecording, LastsAsLongAsTheRecordingAtEveryFrameRate) {
  struct Case {
    uint32_t fps;
    uint64_t frames;
    int length_cs;             // the recording's length
    size_t images;             // how many the GIF keeps
    std::vector<int> first;    // its first delays
  } cases[] = {
      {30, 30, 100, 30, {3, 4, 3, 3, 4, 3}},
      {24, 24, 100, 24, {4, 4, 5, 4}},
      {50, 50, 100, 50, {2, 2, 2}},
      {60, 60, 100, 40, {2, 3, 2, 3}},
      {120, 120, 100, 50, {2, 2, 2}},
      {144, 72, 50, 25, {2, 2, 2}},
      {1, 2, 200, 2, {100, 100}},
  };
  quarlo::testing::TempDir dir{"record-gif-time"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    std::string path = (dir / ("at-" + std::to_string(c.fps) + ".gif")).string();
    Result<RecordWriter> w = RecordWriter::open(path, c.fps, RecordAudioMode::Off);
    ASSERT_TRUE(w);
    for (uint64_t i = 0; i < c.frames; ++i)
      ASSERT_TRUE(w->send(solid_frame(4, 4, {static_cast<uint8_t>(i * 2), 0, 0}, i + 1)));
    Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
    ASSERT_TRUE(s) << s.error();
    std::vector<int> delays = gif_delays(path);
    EXPECT_EQ(delays.size(), c.images);
    int total = 0;
    for (int d : delays) {
      EXPECT_GE(d, 2);
      total += d;
    }
    // Exact, but for a last delay of 1 raised to 2: within one frame of the recording either way.
    EXPECT_GE(total, c.length_cs);
    EXPECT_LE(total * static_cast<int>(c.fps), c.length_cs * static_cast<int>(c.fps) + 100);
    ASSERT_GE(delays.size(), c.first.size());
    EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + static_cast<long>(c.first.size())), c.first);
  }
}

TEST(GifRecording, DecodesBackWithGiflib) {
  quarlo::testing::TempDir dir{"record-gif"};
  std::string path = (dir / "out" / "anim.gif").string();
  Result<RecordWriter> w = RecordWriter::open(path, 30, RecordAudioMode::Record);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->send(solid_frame(4, 4, {255, 255, 255}, 1)));
  ASSERT_TRUE(w->send(solid_frame(9, 7, {0, 0, 0}, 2, true)));  // a window resized: scaled to 4 x 4
  ASSERT_TRUE(w->send(solid_frame(2, 2, {255, 0, 0}, 3)));
  Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->frames, 3u);

  std::string bytes = quarlo::testing::read_file(path);
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  ASSERT_NE(gif, nullptr) << GifErrorString(code);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 4);
  EXPECT_EQ(gif->SHeight, 4);
  ASSERT_NE(gif->SColorMap, nullptr);
  EXPECT_EQ(gif->SColorMap->ColorCount, 256);
  ASSERT_EQ(gif->ImageCount, 3);
  // The application block: its 11-byte name, then the sub-block 1, loop count 0 (little-endian), end.
  bool loops = bytes.find(std::string("NETSCAPE2.0\x03\x01\x00\x00\x00", 16)) != std::string::npos;
  EXPECT_TRUE(loops) << "NETSCAPE2.0 with loop count 0";
  const uint8_t want_index[] = {251, 0, (5 * 7 + 0) * 6 + 0};
  const int want_delay[] = {3, 4, 3};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SavedImage& img = gif->SavedImages[i];
    EXPECT_EQ(img.ImageDesc.ColorMap, nullptr) << "no local table";
    EXPECT_EQ(img.ImageDesc.Width, 4);
    EXPECT_EQ(img.ImageDesc.Height, 4);
    EXPECT_FALSE(img.ImageDesc.Interlace);
    GraphicsControlBlock gcb{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, want_delay[i]);
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(img.RasterBits[p], want_index[i]) << "pixel " << p;
  }
  DGifCloseFile(gif, &code);
}

TEST(GifRecording, ASideOf65536PixelsIsRefusedAtTheFirstFrame) {
  quarlo::testing::TempDir dir{"record-gif-big"};
  std::string path = (dir / "big.gif").string();
  Result<std::unique_ptr<RecordSink>> sink = open_gif_file(path, 30, 65536, 1);
  ASSERT_FALSE(sink);
  EXPECT_EQ(sink.error(), "65536 pixels is too big for a GIF");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "refused before any file is made";
}

}  // namespace
}  // namespace quarlo::renderer
