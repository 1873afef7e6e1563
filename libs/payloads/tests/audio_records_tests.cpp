#include "quarlo/payloads/audio_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarlo {
namespace {

template <size_t N>
std::vector<uint8_t> vec(const std::array<uint8_t, N>& a) {
  return std::vector<uint8_t>(a.begin(), a.end());
}

TEST(AudioRecords, DefaultsExactBytes) {
  EXPECT_EQ(vec(encode_play_looping(PlayLooping::make(3, 1))),
            (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F,
                                  0xCD, 0xCC, 0x4C, 0x3E, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(vec(encode_audio_stop_loop(AudioStopLoop{})),
            (std::vector<uint8_t>{0, 0, 0, 0, 0x9A, 0x99, 0x99, 0x3E}));
  EXPECT_EQ(vec(encode_play_sound(PlaySound::make(9, 2))),
            (std::vector<uint8_t>{9, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(AudioRecords, LoopSettingsBuildersAndRoundTrip) {
  AudioLoopSettings s = AudioLoopSettings::make(2).with_volume(0.5f);
  EXPECT_TRUE(s.has_volume);
  EXPECT_FALSE(s.has_lowpass);
  EXPECT_EQ(s.lowpass, 0.0f);
  auto bytes = encode_audio_loop_settings(s.with_lowpass(800.0f).with_ramp(0.25f));
  EXPECT_EQ(bytes[16], 1);
  EXPECT_EQ(bytes[17], 1);
  auto back = decode_audio_loop_settings(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channel, 2u);
  EXPECT_EQ(back->volume, 0.5f);
  EXPECT_EQ(back->lowpass, 800.0f);
  EXPECT_EQ(back->ramp, 0.25f);
}

TEST(AudioRecords, DecodersTakeOnlyTheExactSize) {
  PlayLooping looping = PlayLooping::make(1, 1);
  looping.sync = 4;
  auto lb = encode_play_looping(looping);
  auto back = decode_play_looping(lb);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sync_channel(), 4);
  EXPECT_FALSE(PlayLooping::make(1, 1).sync_channel());
  std::vector<uint8_t> longer(lb.begin(), lb.end());
  longer.push_back(0);
  EXPECT_FALSE(decode_play_looping(longer));
  auto ps = encode_play_sound(PlaySound::make(1, 1));
  EXPECT_TRUE(decode_play_sound(ps));
  EXPECT_FALSE(decode_play_sound(std::span(ps).first(23)));
  auto st = encode_audio_stop_loop(AudioStopLoop{3, 1.5f});
  EXPECT_EQ(decode_audio_stop_loop(st)->fade, 1.5f);
  EXPECT_FALSE(decode_audio_stop_loop(std::span(st).first(4)));
  auto ds = encode_destroy_sound(DestroySound{7, 3});
  EXPECT_EQ(vec(ds), (std::vector<uint8_t>{7, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(decode_destroy_sound(ds)->sound_generation, 3u);
  EXPECT_FALSE(decode_destroy_sound(std::span(ds).first(7)));
}

TEST(AudioRecords, VolumeAndLoopStartedExactBytes) {
  EXPECT_EQ(vec(encode_audio_music_volume(AudioMusicVolume{0.5f, 2.0f})),
            (std::vector<uint8_t>{0, 0, 0, 0x3F, 0, 0, 0, 0x40}));
  EXPECT_EQ(vec(encode_audio_master_volume(AudioMasterVolume{1.0f})), (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
  LoopStarted ls{true, 3, 7, 2, true};
  auto bytes = encode_loop_started(ls);
  EXPECT_EQ(vec(bytes), (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  auto back = decode_loop_started(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->started && back->restarted);
  EXPECT_EQ(back->channel, 3u);
  EXPECT_EQ(back->sound_index, 7u);
  EXPECT_FALSE(decode_audio_music_volume(std::span(bytes).first(7)));
  EXPECT_FALSE(decode_audio_master_volume(std::span(bytes).first(5)));
  EXPECT_EQ(decode_audio_music_volume(encode_audio_music_volume(AudioMusicVolume{0.25f, 0.0f}))->gain, 0.25f);
}

TEST(AudioRecords, SoundReadyBytesAndDecoding) {
  SoundReady r{true, 3, 1, AssetHandle{7, 2}, "a.wav", 480, 2, 48000};
  std::vector<uint8_t> bytes;
  encode_sound_ready(r, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 3, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 'a', '.', 'w',
                                         'a', 'v', 0xE0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x80, 0xBB, 0, 0}));
  auto back = decode_sound_ready(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->ok);
  EXPECT_EQ(back->path, "a.wav");
  EXPECT_EQ(back->sample_rate, 48000u);
  // The script reads up to the path: the counts may be missing; a cut path or bad UTF-8 is refused.
  auto head = decode_sound_ready(std::span(bytes).first(26));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->sound_index, 3u);
  EXPECT_EQ(head->frames, 0u);
  EXPECT_FALSE(decode_sound_ready(std::span(bytes).first(25)));
  bytes[21] = 0xFF;
  EXPECT_FALSE(decode_sound_ready(bytes));
}

TEST(AudioRecords, AFailedSoundCarriesItsReasonAfterTheCounts) {
  std::vector<uint8_t> ok, failed;
  encode_sound_ready(SoundReady{true, 3, 1, AssetHandle{7, 2}, "a.wav", 480, 2, 48000, "ignored when ok"}, ok);
  EXPECT_EQ(ok.size(), 37u + 5) << "a ready sound has no reason";
  encode_sound_ready(SoundReady{false, 0, 0, AssetHandle{7, 2}, "a.wav", 0, 0, 0, "truncated"}, failed);
  ASSERT_EQ(failed.size(), 37u + 5 + 4 + 9);
  EXPECT_EQ(std::vector<uint8_t>(failed.begin() + 42, failed.begin() + 46), (std::vector<uint8_t>{9, 0, 0, 0}));
  auto back = decode_sound_ready(failed);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->ok);
  EXPECT_EQ(back->path, "a.wav");
  EXPECT_EQ(back->reason, "truncated");
  // Without a reason (the file was never read) or with one cut short, the answer still reads.
  EXPECT_EQ(decode_sound_ready(std::span(failed).first(42))->reason, "");
  ASSERT_TRUE(decode_sound_ready(std::span(failed).first(48)));
  EXPECT_EQ(decode_sound_ready(std::span(failed).first(48))->reason, "");
}

}  // namespace
}  // namespace quarlo
