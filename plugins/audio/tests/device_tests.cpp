#include "device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "clips.h"
#include "quarlo/log/log.h"
#include "quarlo/testing/temp_dir.h"
#include "quarlo/wav/wav_reader.h"
#include "scripted_output.h"

namespace quarlo::audio {
namespace {

using testing::constant_clip;
using testing::ScriptedDevice;
using testing::ScriptedOutput;

struct Rig {
  explicit Rig(uint16_t channels = 2) {
    device->format.channels = channels;
    std::lock_guard lock(mixer->mutex);
    mixer->mixer.master_gain = 1.0f;
    mixer->mixer.set_music_volume(1.0f, 0.0f);
  }
  void open() {
    auto s = open_output_device(mixer, std::make_unique<ScriptedOutput>(device));
    ASSERT_TRUE(s) << s.error();
    stream = std::move(*s);
  }
  void play_dc(float value, float pan) {
    std::lock_guard lock(mixer->mutex);
    mixer->mixer.voices[0] = Voice::one_shot(constant_clip(value, 100000, 1, 48000), 1.0f, 1.0f, pan);
  }
  std::shared_ptr<SharedMixer> mixer = std::make_shared<SharedMixer>();
  std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
  std::unique_ptr<OutputStream> stream;
};

class DumpPath : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("QUARLO_AUDIO_DUMP"); }
  quarlo::testing::TempDir scratch_{"audio-dump"};
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST(DeviceCallback, SpreadsStereoOverSixChannels) {
  Rig rig(6);
  rig.open();
  {
    std::lock_guard lock(rig.mixer->mutex);
    EXPECT_EQ(rig.mixer->mixer.device_rate, 48000u);
    EXPECT_EQ(rig.mixer->mixer.device_channels, 6);
  }
  rig.play_dc(0.5f, -0.5f);
  std::vector<float> buffer = rig.device->pump(300);  // more than the planned 512-sample block
  ASSERT_EQ(buffer.size(), 1800u);
  const double a = (-0.5 + 1.0) * 3.14159265358979 / 4.0;
  for (size_t f = 0; f < 300; ++f) {
    EXPECT_NEAR(buffer[6 * f], 0.5 * std::cos(a), 1e-6);
    EXPECT_NEAR(buffer[6 * f + 1], 0.5 * std::sin(a), 1e-6);
    for (size_t c = 2; c < 6; ++c) ASSERT_EQ(buffer[6 * f + c], 0.0f);
  }
}

TEST(DeviceCallback, SilentWhileRecordingOrPoisoned) {
  struct Case {
    const char* name;
    bool recording, poisoned;
  };
  const Case cases[] = {{"recording", true, false}, {"poisoned", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.open();
    rig.play_dc(0.5f, 0.0f);
    {
      std::lock_guard lock(rig.mixer->mutex);
      if (c.recording) rig.mixer->mixer.record_rate = 48000;
      rig.mixer->poisoned = c.poisoned;
    }
    for (float v : rig.device->pump(64)) ASSERT_EQ(v, 0.0f);
    std::lock_guard lock(rig.mixer->mutex);
    EXPECT_EQ(rig.mixer->mixer.frames_mixed, 0u);  // the recording alone advances the mixer
    EXPECT_EQ(rig.mixer->mixer.voices[0].position, 0.0);
  }
}

TEST_F(DumpPath, DumpHoldsEveryBlockAndItsClosingCount) {
  std::filesystem::path path = dir_ / "dump.wav";
  ::setenv("QUARLO_AUDIO_DUMP", path.c_str(), 1);
  log::ScopedCapture logs;
  {
    Rig rig;
    rig.open();
    rig.play_dc(0.5f, -1.0f);
    (void)rig.device->pump(100);
    {
      std::lock_guard lock(rig.mixer->mutex);
      rig.mixer->mixer.record_rate = 48000;
    }
    (void)rig.device->pump(50);
    {
      std::lock_guard lock(rig.mixer->mutex);
      rig.mixer->mixer.record_rate = 0;
    }
    (void)rig.device->pump(30);
  }
  EXPECT_TRUE(logs.contains("[audio] dumping device output to " + path.string()));
  EXPECT_TRUE(logs.contains("[audio] dump closed: 180 frames written"));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(file.size(), 68u + 180u * 8u);
  EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16, static_cast<int>(file.size() - 8));
  auto view = wav::read_wav(file);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->format.kind, wav::SampleKind::Float);
  ASSERT_EQ(view->sample_count(), 360u);
  EXPECT_EQ(wav::sample_at(*view, 0), 0.5f);
  EXPECT_EQ(wav::sample_at(*view, 2 * 120), 0.0f);  // the recorded stretch is silent
  EXPECT_EQ(wav::sample_at(*view, 2 * 150), 0.5f);
}

TEST_F(DumpPath, UncreatableDumpIsLoggedAndSoundPlaysOn) {
  std::filesystem::path path = dir_ / "missing" / "dump.wav";
  ::setenv("QUARLO_AUDIO_DUMP", path.c_str(), 1);
  log::ScopedCapture logs;
  Rig rig;
  rig.open();
  EXPECT_TRUE(logs.contains("[audio] QUARLO_AUDIO_DUMP: cannot create " + path.string() + ": No such file or directory"));
  rig.play_dc(0.5f, -1.0f);
  EXPECT_EQ(rig.device->pump(4)[0], 0.5f);
}

TEST(DeviceOpen, BackEndFailureTextIsTheError) {
  Rig rig;
  rig.device->open_error = "no f32 stereo output config";
  auto s = open_output_device(rig.mixer, std::make_unique<ScriptedOutput>(rig.device));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "no f32 stereo output config");
  std::lock_guard lock(rig.mixer->mutex);
  EXPECT_FALSE(rig.mixer->mixer.has_device());
}

TEST(DeviceOpen, AsksForAboutTwentyMillisecondsAndLogsWhatWasGranted) {
  const struct {
    uint32_t rate, frames;
  } wanted[] = {{48000, 1024}, {44100, 1024}, {96000, 2048}, {192000, 4096}, {22050, 512}, {8000, 128}, {1, 16}};
  for (const auto& w : wanted) EXPECT_EQ(wanted_buffer_frames(w.rate), w.frames) << w.rate << " Hz";
  log::ScopedCapture logs;
  Rig rig;
  rig.device->format = {44100, 2, 940};  // a device that grants a size of its own
  rig.open();
  EXPECT_TRUE(logs.contains("[audio] output stream: 44100 Hz, 2 ch, 940 frames a buffer on 'scripted'"));
}

TEST(SdlOutput, RealStreamOnTheDummyDriverMixes) {
  ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
  auto mixer = std::make_shared<SharedMixer>();
  log::ScopedCapture logs;
  auto s = open_output_device(mixer, make_sdl_output(true));
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(logs.contains("[audio] output stream: 48000 Hz, 2 ch, 1024 frames a buffer on '")) << "SDL's default "
                                                                                                     "is 4096";
  uint32_t rate = 0;
  uint64_t mixed = 0;
  // The dummy driver calls back in real time; a few blocks arrive within a fraction of a second.
  for (int i = 0; i < 500 && mixed == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(mixer->mutex);
    mixed = mixer->mixer.frames_mixed;
    rate = mixer->mixer.device_rate;
  }
  EXPECT_GT(mixed, 0u);
  EXPECT_GT(rate, 0u);
}

}  // namespace
}  // namespace quarlo::audio
