#include <gtest/gtest.h>

#include <algorithm>

#include "plugin_harness.h"
#include "quarlo/core/plugin.h"

namespace quarlo::audio {
namespace {

using testing::constant_wav;
using testing::Harness;
using testing::id_of;

size_t count_with(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

size_t active_one_shots(Mixer& m) {
  return static_cast<size_t>(std::count_if(m.voices.begin(), m.voices.end(), [](const Voice& v) { return v.active; }));
}

TEST(AudioPlugin, DescriptorAndSubscriptions) {
  PluginApi api;
  audio_plugin_api(api);
  EXPECT_EQ(api.name, "audio");
  EXPECT_EQ(api.option_word(), 0x01010034u);
  EXPECT_FALSE(api.pre_update);
  EXPECT_FALSE(api.fixed_update);
  Harness h;
  EXPECT_EQ(h.context().bus().subscription_count(), 2u + 12u);  // the harness's two and the plugin's 12
}

TEST(AudioPlugin, DeviceFailureDropsPlaysAndLogsNoStatistics) {
  log::ScopedCapture logs;
  Harness h(false);
  std::vector<std::string> m = logs.messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[m.size() - 2],
            "[audio] device open failed: no default output device (audio disabled, play events will be dropped)");
  EXPECT_EQ(m.back(), "[audio] on_load: reload #0, 0 clips cached");
  EXPECT_TRUE(h.loop_started.empty());  // the first load restarts nothing
  auto ready = h.load_sound(constant_wav(100));
  ASSERT_TRUE(ready && ready->ok);  // decoding goes on without a device
  for (int i = 0; i < 3; ++i) h.play(id_of(*ready));
  for (int i = 0; i < 10; ++i) h.frame(0.4f);
  EXPECT_EQ(h.state().plays_dropped, 3u);
  EXPECT_EQ(count_with(logs.messages(), "[audio] mixer:"), 0u);
}

TEST(AudioPlugin, StatisticsEveryThirdFrameOfFourTenths) {
  Harness h;
  log::ScopedCapture logs;
  std::vector<size_t> lines_after;
  for (int i = 0; i < 7; ++i) {
    h.frame(0.4f);
    lines_after.push_back(count_with(logs.messages(), "[audio] mixer:"));
  }
  EXPECT_EQ(lines_after, (std::vector<size_t>{0, 0, 1, 1, 1, 2, 2}));
  EXPECT_EQ(h.state().log_clock, 0.4f);  // restarted from 0, not from 0.2
}

TEST(AudioPlugin, PlaysTakeFreeVoicesAndOnlyExactPayloads) {
  Harness h;
  auto ready = h.load_sound(constant_wav(48000));
  ASSERT_TRUE(ready);
  SoundId id = id_of(*ready);
  std::array<uint8_t, 24> play = encode_play_sound(PlaySound::make(id.index, id.generation));
  std::vector<uint8_t> short_play(play.begin(), play.end() - 1), long_play(play.begin(), play.end());
  long_play.push_back(0);
  h.publish("audio.play", short_play);
  h.publish("audio.play", long_play);
  h.dispatch();
  EXPECT_EQ(active_one_shots(h.mixer()), 0u);
  EXPECT_EQ(h.state().plays_dropped + h.state().plays_started, 0u);

  log::ScopedCapture logs;
  for (int i = 0; i < 25; ++i) h.play(id);
  h.dispatch();
  EXPECT_EQ(active_one_shots(h.mixer()), 24u);
  EXPECT_EQ(h.state().plays_started, 24u);
  EXPECT_EQ(h.state().plays_dropped, 1u);
  EXPECT_TRUE(logs.messages().empty());

  h.play(SoundId{7, 1});
  h.dispatch();
  EXPECT_EQ(h.state().plays_dropped, 2u);
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"[audio] play dropped: invalid sound handle (7,1)"});

  // A slot whose voice ended is the lowest free one.
  h.mixer().voices[5].active = false;
  h.mixer().voices[9].active = false;
  h.play(id, 0.5f);
  h.dispatch();
  EXPECT_TRUE(h.mixer().voices[5].active);
  EXPECT_EQ(h.mixer().voices[5].gain, 0.5f);
  EXPECT_FALSE(h.mixer().voices[9].active);
}

TEST(AudioPlugin, SoundReadyAnswers) {
  log::ScopedCapture logs;
  Harness h;
  auto first = h.load_sound(constant_wav(300, 8192, 22050), 4);
  auto second = h.load_sound(constant_wav(300, 8192, 22050), 4);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->ok);
  EXPECT_EQ(id_of(*first), id_of(*second));
  EXPECT_EQ(second->frames, 300u);
  EXPECT_EQ(second->sample_rate, 22050u);
  EXPECT_EQ(count_with(logs.messages(), "[audio] sound decoded: 's4.wav' 300 frames, 1 ch, 22050 Hz (asset v1)"), 1u);

  auto failed_load = h.load_sound({}, 5, false);
  ASSERT_TRUE(failed_load);
  EXPECT_FALSE(failed_load->ok);
  EXPECT_EQ(failed_load->sound_index, 0u);
  EXPECT_EQ(failed_load->asset.index, 5u);
  EXPECT_EQ(failed_load->reason, "") << "a file never read has no reason to give";

  auto junk = h.load_sound(std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, 6);
  ASSERT_TRUE(junk);
  EXPECT_FALSE(junk->ok);
  EXPECT_EQ(junk->reason, "not a RIFF/WAVE file");
  EXPECT_EQ(count_with(logs.messages(), "[audio] decode failed: s6.wav: not a RIFF/WAVE file"), 1u);

  // A texture is the renderer's.
  std::vector<uint8_t> payload;
  encode_asset_loaded(AssetLoaded{true, AssetHandle{8, 1}, 1, AssetKind::Image, "a.png", constant_wav(10)}, payload);
  size_t answers = h.ready.size();
  h.publish(kAssetsLoaded, payload);
  h.dispatch();
  h.dispatch();
  EXPECT_EQ(h.ready.size(), answers);
  EXPECT_EQ(h.state().sounds.cached_count(), 1u);
}

TEST(AudioPlugin, LiveReloadKeepsTheIdAndRestartsItsLoops) {
  Harness h;
  auto ready = h.load_sound(constant_wav(1000), 3);
  ASSERT_TRUE(ready);
  SoundId id = id_of(*ready);
  h.loop(id, 1);
  h.dispatch();
  ASSERT_EQ(h.mixer().loop_channels[1].size(), 1u);

  log::ScopedCapture logs;
  auto changed = [&](std::vector<uint8_t> file, uint32_t asset) {
    std::vector<uint8_t> payload;
    encode_asset_changed(AssetChanged{AssetHandle{asset, 1}, 2, AssetKind::Sound, "s.wav", file}, payload);
    h.publish(kAssetsChanged, payload);
    h.dispatch();
    h.dispatch();
  };
  size_t answers = h.ready.size();
  changed(constant_wav(2000), 3);
  EXPECT_EQ(h.ready.size(), answers);  // the id does not change: no answer
  ASSERT_TRUE(h.state().sounds.get(id));
  EXPECT_EQ(h.state().sounds.get(id)->frames, 2000u);
  auto& list = h.mixer().loop_channels[1];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].stopping);  // the old clip fades out
  EXPECT_EQ(list[1].clip->frames, 2000u);
  EXPECT_EQ(list[1].fade, 1.0f);
  EXPECT_EQ(logs.messages().back(), "[audio] sound re-decoded: 's.wav' 2000 frames (asset v2, live reload)");

  changed({1, 2, 3}, 3);
  EXPECT_EQ(logs.messages().back(),
            "[audio] re-decode failed, keeping old sound: s.wav: unsupported sound format: unknown, first bytes 01 02 "
            "03 (this engine plays WAV, FLAC and MP3)");
  EXPECT_EQ(h.state().sounds.get(id)->frames, 2000u);

  // An asset that never decoded stays unknown, even with a good file.
  (void)h.load_sound({1, 2}, 9);
  changed(constant_wav(10), 9);
  EXPECT_EQ(h.state().sounds.cached_count(), 1u);
}

// A sound longer than one slice is decoded a slice per frame: the dispatch that delivers it decodes the
// first, each update one more, and the answer comes once it is whole. Short sounds delivered meanwhile
// are answered at once; a second delivery of the asset waits for the same decode; a live reload of a
// long file keeps the old clip until the new one is whole.
TEST(AudioPlugin, LongSoundsDecodeASliceAFrameAndShortOnesAtOnce) {
  log::ScopedCapture logs;
  Harness h;
  const uint64_t frames = 3 * kDecodeSliceSamples + 100;
  EXPECT_FALSE(h.load_sound(constant_wav(frames, 8192), 1));
  ASSERT_EQ(h.state().decoding.size(), 1u);
  EXPECT_EQ(h.state().decoding.front().decode->samples(), kDecodeSliceSamples);
  EXPECT_FALSE(h.load_sound(constant_wav(frames, 8192), 1));
  auto short_one = h.load_sound(constant_wav(100), 2);
  ASSERT_TRUE(short_one && short_one->ok);
  EXPECT_EQ(short_one->frames, 100u);

  std::vector<uint64_t> decoded;
  for (int f = 0; f < 2; ++f) {
    h.frame();
    decoded.push_back(h.state().decoding.front().decode->samples());
  }
  EXPECT_EQ(decoded, (std::vector<uint64_t>{2 * kDecodeSliceSamples, 3 * kDecodeSliceSamples}));
  EXPECT_EQ(h.ready.size(), 1u);
  h.frame();
  EXPECT_TRUE(h.state().decoding.empty());
  h.dispatch();
  ASSERT_EQ(h.ready.size(), 3u);
  for (size_t i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(h.ready[i].ok);
    EXPECT_EQ(h.ready[i].asset.index, 1u);
    EXPECT_EQ(h.ready[i].frames, frames);
    EXPECT_EQ(id_of(h.ready[i]), id_of(h.ready[1]));
  }
  SharedSound clip = h.state().sounds.get(id_of(h.ready[1]));
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->samples.size(), frames);
  EXPECT_TRUE(std::all_of(clip->samples.begin(), clip->samples.end(), [](float v) { return v == 0.25f; }));
  EXPECT_EQ(count_with(logs.messages(), "[audio] sound decoded: 's1.wav' 1572964 frames, 1 ch, 48000 Hz (asset v1)"), 1u);

  std::vector<uint8_t> payload;
  encode_asset_changed(AssetChanged{AssetHandle{2, 1}, 2, AssetKind::Sound, "s2.wav", constant_wav(frames)}, payload);
  h.publish(kAssetsChanged, payload);
  for (int f = 0; f < 2; ++f) {  // the delivering dispatch and the update each decode a slice
    h.frame();
    EXPECT_EQ(h.state().sounds.get(id_of(*short_one))->frames, 100u) << f;
  }
  h.frame();
  EXPECT_EQ(h.state().sounds.get(id_of(*short_one))->frames, frames);
  EXPECT_EQ(logs.messages().back(), "[audio] sound re-decoded: 's2.wav' 1572964 frames (asset v2, live reload)");
}

TEST(AudioPlugin, SyncedLoopStartsWhereItsChannelIsInSeconds) {
  Harness h;
  auto four = h.load_sound(constant_wav(4 * 48000), 1);
  auto two = h.load_sound(constant_wav(2 * 48000), 2);
  ASSERT_TRUE(four && two);
  h.loop(id_of(*four), 0);
  h.dispatch();
  for (int i = 0; i < 7; ++i) (void)h.device->pump(24000);  // 3.5 s
  EXPECT_NEAR(*h.mixer().channel_position_seconds(0), 3.5, 1e-9);
  h.loop(id_of(*two), 3, 0.0f, 0);   // synced to channel 0
  h.loop(id_of(*two), 4, 0.0f, 4);   // synced to itself: the clip start
  h.loop(id_of(*two), 5, 0.0f, 6);   // synced to a silent channel: 0 s
  h.dispatch();
  EXPECT_NEAR(*h.mixer().channel_position_seconds(3), 1.5, 1e-9);
  EXPECT_EQ(*h.mixer().channel_position_seconds(4), 0.0);
  EXPECT_EQ(*h.mixer().channel_position_seconds(5), 0.0);
}

TEST(AudioPlugin, LoopRequestsStopsAndChannelSettings) {
  log::ScopedCapture logs;
  Harness h;
  auto ready = h.load_sound(constant_wav(4800), 1);
  SoundId id = id_of(*ready);

  h.loop(id, 8);
  h.dispatch();
  h.dispatch();
  EXPECT_TRUE(h.loop_started.empty());
  EXPECT_EQ(h.state().loops_started, 0u);

  // Low-pass 600 on an idle channel, then a loop with low-pass 0: the request's values win.
  h.publish("audio.set_loop_channel", encode_audio_loop_settings(AudioLoopSettings::make(2).with_lowpass(600.0f)));
  h.loop(id, 2, 0.5f);
  h.dispatch();
  h.dispatch();
  ASSERT_TRUE(h.mixer().channel_voice(2));
  EXPECT_EQ(h.mixer().channel_voice(2)->lowpass_hz, 0.0f);
  EXPECT_EQ(h.mixer().channel_voice(2)->gain, 1.0f);
  ASSERT_EQ(h.loop_started.size(), 1u);
  EXPECT_TRUE(h.loop_started[0].started);
  EXPECT_FALSE(h.loop_started[0].restarted);
  EXPECT_EQ(count_with(logs.messages(), "[audio] loop start: channel 2 sound (0,1) vol=1.00 fade=0.50 (loop #1)"), 1u);

  // Neither flag: nothing changes, nothing is logged.
  size_t lines = logs.messages().size();
  h.publish("audio.set_loop_channel", encode_audio_loop_settings(AudioLoopSettings::make(2)));
  h.dispatch();
  EXPECT_EQ(logs.messages().size(), lines);
  EXPECT_EQ(h.mixer().channel_voice(2)->gain, 1.0f);

  // A second request cross-fades: the old voice fades over 0.3 s, the new one fades in.
  h.loop(id, 2, 1.0f);
  h.dispatch();
  auto& list = h.mixer().loop_channels[2];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].stopping);
  EXPECT_FLOAT_EQ(list[0].fade_step, 1.0f / 0.3f);
  EXPECT_FLOAT_EQ(list[1].fade_step, 1.0f);

  h.publish("audio.stop_loop", encode_audio_stop_loop(AudioStopLoop{2, 0.0f}));
  h.publish("audio.stop_loop", encode_audio_stop_loop(AudioStopLoop{6, 0.3f}));
  h.dispatch();
  EXPECT_FALSE(list[1].active);  // cut at once
  EXPECT_FALSE(h.state().loops[2].active);
  EXPECT_EQ(count_with(logs.messages(), "[audio] loop stop: channel 6"), 1u);

  h.publish("audio.set_master_volume", encode_audio_master_volume(AudioMasterVolume{-1.0f}));
  h.publish("audio.set_music_volume", encode_audio_music_volume(AudioMusicVolume{0.5f, -2.0f}));
  h.dispatch();
  EXPECT_EQ(h.mixer().master_gain, 0.0f);
  EXPECT_EQ(h.mixer().music_gain, 0.5f);
  EXPECT_EQ(count_with(logs.messages(), "[audio] master volume set to 0.00"), 1u);
  EXPECT_EQ(count_with(logs.messages(), "[audio] music volume set to 0.50 over 0.00 s"), 1u);
}

TEST(AudioPlugin, RemembersLoopsAcrossUnloadAndRestartsThem) {
  log::ScopedCapture logs;
  Harness h(false);  // engine down
  auto ready = h.load_sound(constant_wav(48000), 1);
  SoundId id = id_of(*ready);
  h.loop(id, 1);
  h.dispatch();
  h.dispatch();
  ASSERT_EQ(h.loop_started.size(), 1u);
  EXPECT_FALSE(h.loop_started[0].started);
  EXPECT_EQ(count_with(logs.messages(), "[audio] loop start: channel 1"), 1u);

  h.unload();
  h.device->open_error.reset();
  h.context().reload_count = 1;
  h.load();
  h.dispatch();
  ASSERT_EQ(h.loop_started.size(), 2u);
  EXPECT_TRUE(h.loop_started[1].started);
  EXPECT_TRUE(h.loop_started[1].restarted);
  ASSERT_TRUE(h.mixer().channel_voice(1));
  EXPECT_FLOAT_EQ(h.mixer().channel_voice(1)->fade_step, 1.0f / 0.3f);
  EXPECT_EQ(count_with(logs.messages(), "[audio] on_load: reload #1, 1 clips cached"), 1u);

  // The position where it played is where it comes back.
  for (int i = 0; i < 3; ++i) (void)h.device->pump(10000);
  h.unload();
  EXPECT_EQ(h.state().loops[1].position, 30000u);
  EXPECT_EQ(h.mixer().loop_channels[1].size(), 0u);
  h.load();
  EXPECT_EQ(h.mixer().channel_voice(1)->position, 30000.0);
}

// A generated sound the game dropped in the frame that played it: the play and its loop sound on to
// their end exactly as without the release, while the id turns stale and its slot serves the next
// sound under a new generation.
TEST(AudioPlugin, ADestroyedSoundPlaysOutWhatStartedAndFreesItsSlot) {
  auto run = [](bool destroy, Harness& h) {
    auto ready = h.load_sound(constant_wav(3000, 8192), 1);
    SoundId id = id_of(*ready);
    h.play(id);
    h.loop(id, 2);
    if (destroy) h.publish(DestroySound::kKind, encode_destroy_sound(DestroySound{id.index, id.generation}));
    h.dispatch();
    std::vector<float> heard;
    for (int i = 0; i < 8; ++i) {  // 4096 frames: past the one-shot's end, the loop wrapping once
      std::vector<float> block = h.device->pump(512);
      heard.insert(heard.end(), block.begin(), block.end());
    }
    return std::pair(id, heard);
  };
  Harness kept, dropped;
  auto [id, with_sound] = run(false, kept);
  log::ScopedCapture logs;
  auto [dropped_id, heard] = run(true, dropped);
  ASSERT_EQ(id, dropped_id);
  EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.2f) << "not silence";
  EXPECT_EQ(heard, with_sound) << "the release changes nothing already playing";
  EXPECT_EQ(dropped.state().sounds.cached_count(), 0u);

  dropped.play(id);
  dropped.publish(DestroySound::kKind, encode_destroy_sound(DestroySound{id.index, id.generation}));
  dropped.dispatch();
  EXPECT_EQ(dropped.state().plays_dropped, 1u);
  EXPECT_EQ(count_with(logs.messages(), fmt::format("[audio] play dropped: invalid sound handle ({},{})", id.index,
                                                    id.generation)),
            1u);
  EXPECT_EQ(count_with(logs.messages(), fmt::format("[audio] destroy_sound for a stale id ({},{})", id.index,
                                                    id.generation)),
            1u);
  auto next = dropped.load_sound(constant_wav(10), 2);
  ASSERT_TRUE(next && next->ok);
  EXPECT_EQ(id_of(*next), (SoundId{id.index, id.generation + 1}));
}

TEST(AudioPlugin, EndOfRunLinesAndCounters) {
  log::ScopedCapture logs;
  {
    Harness h;
    auto ready = h.load_sound(constant_wav(100), 1);
    h.play(id_of(*ready));
    h.dispatch();
    (void)h.device->pump(512);
    h.frame(0.0f);
  }
  std::vector<std::string> m = logs.messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[m.size() - 3], "[audio] on_unload: stopping engine (1 clips stay cached in host memory)");
  EXPECT_EQ(m[m.size() - 2], m[m.size() - 3]);
  EXPECT_EQ(m.back(), "[audio] shutdown: 1 plays started, 1 finished, 0 dropped");
}

}  // namespace
}  // namespace quarlo::audio
