#include "quarlo/payloads/record_requests.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarlo {
namespace {

TEST(RecordRequest, RoundTripAndRejections) {
  auto bytes = encode_record_request(30, RecordAudioMode::KeepWav, "s.wav", "out.mp4");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{30, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 's', '.', 'w', 'a', 'v', 'o', 'u', 't',
                                         '.', 'm', 'p', '4'}));
  auto r = decode_record_request(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fps, 30u);
  EXPECT_EQ(r->audio, RecordAudioMode::KeepWav);
  EXPECT_EQ(r->sound_path, "s.wav");
  EXPECT_EQ(r->path, "out.mp4");
  auto silent_bytes = encode_record_request(30, RecordAudioMode::Off, "", "shots/");
  auto silent = decode_record_request(silent_bytes);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->sound_path, "");
  EXPECT_EQ(silent->path, "shots/");

  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
  } bad[] = {
      {"mode 3", {30, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'x'}},
      {"fps 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x'}},
      {"no path", {30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no sound path length", {30, 0, 0, 0, 0, 0, 0, 0, 'x'}},
      {"a sound path past the end", {30, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'x'}},
      {"sound path not UTF-8", {30, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 'x'}},
      {"short head", {30, 0, 0, 0, 0}},
      {"path not UTF-8", {30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
  };
  for (const Case& c : bad) EXPECT_FALSE(decode_record_request(c.payload)) << c.name;
}

TEST(AudioRecordRequest, RoundTripAndRejections) {
  auto bytes = encode_audio_record_request(60, "a.wav");
  ASSERT_EQ(bytes.size(), 9u);
  auto r = decode_audio_record_request(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fps, 60u);
  EXPECT_EQ(r->path, "a.wav");
  EXPECT_FALSE(decode_audio_record_request(encode_audio_record_request(0, "a.wav")));
  EXPECT_FALSE(decode_audio_record_request(encode_audio_record_request(60, "")));
  EXPECT_FALSE(decode_audio_record_request(std::vector<uint8_t>{60, 0, 0}));
}

TEST(AudioRecordDone, RoundTripAndRejections) {
  EXPECT_EQ(encode_audio_record_done(true, ""), (std::vector<uint8_t>{1}));
  auto failed = encode_audio_record_done(false, "s.wav: No space left on device");
  EXPECT_EQ(failed.size(), 31u);
  auto r = decode_audio_record_done(failed);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->written);
  EXPECT_EQ(r->reason, "s.wav: No space left on device");
  auto ok = decode_audio_record_done(encode_audio_record_done(true, ""));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->written);
  EXPECT_FALSE(decode_audio_record_done(std::vector<uint8_t>{})) << "empty";
  EXPECT_FALSE(decode_audio_record_done(std::vector<uint8_t>{2})) << "flag 2";
  EXPECT_FALSE(decode_audio_record_done(std::vector<uint8_t>{0, 0xFF})) << "reason not UTF-8";
}

TEST(RecordingWavPath, Table) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "quarlo_wav_path_test";
  std::filesystem::create_directories(dir);
  struct Case {
    std::string target;
    std::string want;
  } cases[] = {
      {"frames/", "frames/audio.wav"},
      {"clip.mp4", "clip.wav"},
      {"out/run.gif", "out/run.wav"},
      {"noext", "noext.wav"},
      {dir.string(), (dir / "audio.wav").string()},
  };
  for (const Case& c : cases) EXPECT_EQ(recording_wav_path(c.target), c.want) << c.target;
  std::filesystem::remove_all(dir);
}

TEST(RecordingTargetKind, Table) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "quarlo_target_kind_test";
  std::filesystem::create_directories(dir);
  struct Case {
    std::string target;
    bool mp4, folder;
  } cases[] = {
      {"clip.mp4", true, false},  {"out/CLIP.Mp4", true, false}, {"mp4", false, false},
      {"anim.gif", false, false}, {"shots/", false, true},       {dir.string(), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recording_is_mp4(c.target), c.mp4) << c.target;
    EXPECT_EQ(recording_is_folder(c.target), c.folder) << c.target;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarlo
