#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "plugin_harness.h"
#include "quarlo/payloads/record_requests.h"
#include "quarlo/testing/temp_dir.h"
#include "quarlo/wav/wav_reader.h"
#include "record_clock.h"
#include "record_wav.h"

namespace quarlo::audio {
namespace {

using testing::constant_wav;
using testing::Harness;
using testing::id_of;

TEST(RecordClock, IntegerFramesPerVideoFrame) {
  struct Case {
    const char* name;
    uint64_t rate, fps;
    std::vector<uint64_t> want;
  };
  const Case cases[] = {
      {"48000 at 60", 48000, 60, {800, 800, 800}},
      {"44100 at 60", 44100, 60, {735, 735, 735}},
      {"48000 at 7", 48000, 7, {6857, 6857, 6857, 6857, 6857, 6857, 6858, 6857}},
      {"48000 at 30", 48000, 30, {1600, 1600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordClock clock = RecordClock::make(c.rate, c.fps);
    std::vector<uint64_t> got;
    for (size_t i = 0; i < c.want.size(); ++i) got.push_back(clock.advance());
    EXPECT_EQ(got, c.want);
  }
  RecordClock seven = RecordClock::make(44100, 7);
  uint64_t total = 0;
  for (int i = 0; i < 7; ++i) total += seven.advance();
  EXPECT_EQ(total, 44100u);
}

TEST(RecordWav, SampleConversion) {
  struct Case {
    float in;
    int16_t want;
  };
  const Case cases[] = {{0.0f, 0},          {1.0f, 32767},       {2.0f, 32767},  {-1.0f, -32767},
                        {-7.0f, -32767},    {NAN, 0},            {0.5f, 16384},  {-0.5f, -16384},
                        {INFINITY, 32767},  {-INFINITY, -32767}, {1e-5f, 0}};
  for (const Case& c : cases) EXPECT_EQ(sample_to_i16(c.in), c.want) << c.in;
}

class Recording : public ::testing::Test {
 protected:

  static void request(Harness& h, uint32_t fps, const std::filesystem::path& path) {
    h.publish("audio.record", encode_audio_record_request(fps, path.string()));
  }
  // `frames` host frames, each with a recorded video frame.
  static void record_frames(Harness& h, int frames) {
    for (int i = 0; i < frames; ++i) {
      h.publish("renderer.record_frame", std::vector<uint8_t>{});
      h.frame(1.0f / 30.0f);
    }
  }
  static std::vector<uint8_t> read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::vector<uint8_t> record_done(bool written) {
    std::vector<uint8_t> p(20, 0);
    p[0] = written ? 1 : 0;
    return p;
  }

  quarlo::testing::TempDir scratch_{"audio-record"};
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(Recording, WithoutADeviceThirtyFpsForThreeSeconds) {
  log::ScopedCapture logs;
  std::filesystem::path path = dir_ / "new folder" / "clip.wav";
  {
    Harness h(false);
    auto ready = h.load_sound(constant_wav(48000, 16384), 1);
    request(h, 30, path);
    h.dispatch();
    EXPECT_TRUE(logs.contains("[audio] record: mixing 48000 Hz stereo at 30 fps into " + path.string() +
                              " (the device stays silent meanwhile)"));
    h.play(id_of(*ready));  // a recording runs the engine: the play is heard
    record_frames(h, 45);
    // Complete on disk after every frame.
    std::vector<uint8_t> half_file = read(path);
    auto half = wav::read_wav(half_file);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->sample_count(), 2u * 44u * 1600u);
    record_frames(h, 45);
  }
  EXPECT_TRUE(logs.contains("[audio] record: 144000 frames of sound (3.000 s at 48000 Hz) written to " + path.string()));
  std::vector<uint8_t> file = read(path);
  ASSERT_EQ(file.size(), 44u + 144000u * 4u);
  auto view = wav::read_wav(file);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->format.sample_rate, 48000u);
  EXPECT_EQ(view->format.channels, 2);
  // The one-shot of 0.5 at the centre starts with the first written frame: 0.5 x 0.7071 x 32767.
  EXPECT_NEAR(wav::sample_at(*view, 0) * 32768.0f, std::round(0.5f * std::sqrt(0.5f) * 32767.0f), 1.0f);
  EXPECT_EQ(wav::sample_at(*view, 2 * 50000), 0.0f);  // the clip lasts one second
}

TEST_F(Recording, AtTheDeviceRate) {
  struct Case {
    uint32_t fps;
    int frames;
    uint64_t want;
  };
  for (const Case& c : {Case{60, 60, 44100}, Case{7, 7, 44100}}) {
    SCOPED_TRACE(c.fps);
    std::filesystem::path path = dir_ / ("at" + std::to_string(c.fps) + ".wav");
    log::ScopedCapture logs;
    {
      Harness h;
      h.device->format.rate = 44100;
      h.unload();
      h.load();
      request(h, c.fps, path);
      h.dispatch();
      record_frames(h, c.frames);
      for (float v : h.device->pump(64)) ASSERT_EQ(v, 0.0f);  // the device stays silent meanwhile
    }
    EXPECT_EQ(read(path).size(), 44u + c.want * 4u);
    EXPECT_TRUE(logs.contains("[audio] record: 44100 frames of sound (1.000 s at 44100 Hz) written to " + path.string()));
  }
}

TEST_F(Recording, FailedVideoRemovesOnlyItsOwnFile) {
  log::ScopedCapture logs;
  Harness h;
  std::filesystem::path path = dir_ / "a.wav";
  request(h, 30, path);
  h.dispatch();
  record_frames(h, 3);
  h.publish("renderer.record_done", record_done(true));
  h.publish("renderer.record_done", std::vector<uint8_t>(19, 0));  // another size: ignored
  h.dispatch();
  EXPECT_TRUE(h.state().recorder);
  h.publish("renderer.record_done", record_done(false));
  h.dispatch();
  EXPECT_FALSE(h.state().recorder);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(h.mixer().is_recording());  // device output is back at once
  EXPECT_TRUE(logs.contains("[audio] record: the video failed; " + path.string() + " removed"));

  // A file put in the recording's place meanwhile is not the recording's to delete.
  std::filesystem::path other = dir_ / "b.wav";
  request(h, 30, other);
  h.dispatch();
  std::filesystem::remove(other);
  std::ofstream(other) << "someone else's";
  h.publish("renderer.record_done", record_done(false));
  h.dispatch();
  EXPECT_EQ(read(other).size(), 14u);
}

TEST_F(Recording, RefusedRequests) {
  log::ScopedCapture logs;
  Harness h;
  h.publish("audio.record", encode_audio_record_request(0, (dir_ / "x.wav").string()));
  h.publish("audio.record", encode_audio_record_request(30, ""));
  h.dispatch();
  EXPECT_FALSE(h.state().recorder);
  std::vector<std::string> m = logs.messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "[audio] record: the request carried no frame rate or path"), 2);

  std::filesystem::create_directories(dir_ / "dir.wav");
  request(h, 30, dir_ / "dir.wav");
  h.dispatch();
  EXPECT_FALSE(h.state().recorder);
  EXPECT_FALSE(h.mixer().is_recording());  // the device is not silenced
  EXPECT_TRUE(logs.contains("; the recording has no sound"));

  request(h, 30, dir_ / "first.wav");
  request(h, 30, dir_ / "second.wav");
  h.dispatch();
  EXPECT_EQ(h.state().recorder->path(), dir_ / "first.wav");
  EXPECT_TRUE(logs.contains("[audio] record: a recording is already open; the new request is ignored"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.wav"));

  // renderer.record_frame without a recording does nothing.
  h.unload();
  h.load();
  h.publish("renderer.record_frame", std::vector<uint8_t>{});
  h.frame();
  EXPECT_FALSE(h.state().recorder);
}

TEST_F(Recording, RemembersLoopsResumeWhenARecordingOpens) {
  Harness h(false);
  auto ready = h.load_sound(constant_wav(4800), 1);
  h.loop(id_of(*ready), 0, 0.5f);
  h.dispatch();
  EXPECT_FALSE(h.mixer().channel_voice(0));
  request(h, 30, dir_ / "r.wav");
  h.dispatch();
  ASSERT_TRUE(h.mixer().channel_voice(0));
  EXPECT_EQ(h.mixer().channel_voice(0)->fade, 1.0f);  // at once, no fade
}

}  // namespace
}  // namespace quarlo::audio
