// quarlo.audio and the music helpers through a Lua game: the records each call queues, the argument
// errors, the waiting loops served by the audio plugin's answers, and 3D plays against a listener.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "driven_game.h"
#include "teal_check.h"
#include "test_run.h"
#include "ns/audio/audio.h"
#include "plugin_state.h"
#include "quarlo/payloads/audio_records.h"
#include "script_state.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

const char* kAudioGame = R"(
quarlo = require('quarlo')
function square(x0, y0, x1, y1) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}} end
return {}
)";

void answer_sound(DrivenGame& g, const std::string& path, bool ok, uint32_t index) {
  std::vector<uint8_t> bytes;
  encode_sound_ready(SoundReady{ok, index, 2, {1, 1}, path, 100, 1, 8000}, bytes);
  g.publish("audio.sound_ready", bytes);
  g.dispatch();
}

std::string path_of(DrivenGame& g, const char* name) { return (g.dir().root() / name).string(); }

// The queued engine messages of the audio family, taken from the state.
std::vector<BusEvent> take_audio(DrivenGame& g) {
  std::vector<BusEvent> out;
  for (const BusEvent& e : g.state().engine_messages)
    if (e.name().starts_with("audio.")) out.push_back(e);
  g.state().engine_messages.clear();
  return out;
}

// A game with sound 1 ready (id 7/2) and sound 2 still loading.
struct AudioGame {
  DrivenGame g{kAudioGame};
  AudioGame() {
    EXPECT_EQ(g.eval("ready = quarlo.assets.sound('a.wav') loading = quarlo.assets.sound('b.wav')"), "ok:");
    answer_sound(g, path_of(g, "a.wav"), true, 7);
    take_audio(g);
  }
};

TEST(AudioNamespace, EachCallQueuesItsRecordBytes) {
  AudioGame a;
  EXPECT_EQ(a.g.eval("for k in pairs(quarlo.audio) do n = (n or 0) + 1 end return n"), "ok: 7");
  EXPECT_EQ(a.g.eval("quarlo.audio.play(ready, {volume = -2, pan = 3, pitch = 1.5, lowpass = 200})"
                     " quarlo.audio.loop(ready, 3, {volume = 0.5, fade_in = -1, sync = 2})"
                     " quarlo.audio.stop(4) quarlo.audio.stop(5, -5)"
                     " quarlo.audio.channel(6, {volume = 0.25, ramp = 0.5}) quarlo.audio.channel(1, {})"
                     " quarlo.audio.master_volume(-1) quarlo.audio.music_volume(0.4, 0.25)"
                     " quarlo.audio.music_volume(-1)"),
            "ok:");
  std::vector<BusEvent> got = take_audio(a.g);
  ASSERT_EQ(got.size(), 9u);
  auto p = decode_play_sound(got[0].payload());
  ASSERT_TRUE(p);
  EXPECT_EQ(got[0].payload().size(), 24u);
  EXPECT_EQ((std::tuple{p->sound_index, p->sound_generation, p->volume, p->pitch, p->pan, p->lowpass}),
            (std::tuple{7u, 2u, 0.0f, 1.5f, 1.0f, 200.0f}));
  auto l = decode_play_looping(got[1].payload());
  ASSERT_TRUE(l);
  EXPECT_EQ(got[1].payload().size(), 32u);
  EXPECT_EQ((std::tuple{l->sound_index, l->channel, l->volume, l->fade_in, l->lowpass, l->sync}),
            (std::tuple{7u, 3u, 0.5f, 0.0f, 0.0f, 2}));
  auto s1 = decode_audio_stop_loop(got[2].payload());
  auto s2 = decode_audio_stop_loop(got[3].payload());
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ((std::tuple{s1->channel, s1->fade, s2->channel, s2->fade}), (std::tuple{4u, 0.3f, 5u, 0.0f}));
  auto c1 = decode_audio_loop_settings(got[4].payload());
  auto c2 = decode_audio_loop_settings(got[5].payload());
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ((std::tuple{c1->channel, c1->volume, c1->ramp, c1->has_volume, c1->has_lowpass}),
            (std::tuple{6u, 0.25f, 0.5f, true, false}));
  EXPECT_EQ((std::tuple{c2->channel, c2->ramp, c2->has_volume, c2->has_lowpass}), (std::tuple{1u, 0.0f, false, false}));
  EXPECT_EQ(got[6].payload().size(), 4u);
  EXPECT_EQ(decode_audio_master_volume(got[6].payload())->gain, 0.0f);
  auto m1 = decode_audio_music_volume(got[7].payload());
  auto m2 = decode_audio_music_volume(got[8].payload());
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ((std::tuple{m1->gain, m1->ramp, m2->gain, m2->ramp}), (std::tuple{0.4f, 0.25f, 0.0f, 0.0f}));
  const char* kinds[] = {"audio.play", "audio.play_looping", "audio.stop_loop", "audio.stop_loop",
                         "audio.set_loop_channel", "audio.set_loop_channel", "audio.set_master_volume",
                         "audio.set_music_volume", "audio.set_music_volume"};
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].is(kinds[i])) << i;
}

TEST(AudioNamespace, BadArgumentsRaiseTheirTextAndQueueNothing) {
  AudioGame a;
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"quarlo.audio.loop(ready, 8)", "quarlo.audio.loop: argument 2 (channel) expected 0 (music), 1 (ambient) or 2..7, got 8"},
      {"quarlo.audio.loop(ready, 1.5)", "quarlo.audio.loop: argument 2 (channel) expected integer, got number"},
      {"quarlo.audio.loop(ready, 3, {sync = 3})", "quarlo.audio.loop: argument 3 (opts) field sync expected another loop channel 0..7, got 3"},
      {"quarlo.audio.loop(ready, 3, {sync = 8})", "quarlo.audio.loop: argument 3 (opts) field sync expected another loop channel 0..7, got 8"},
      {"quarlo.audio.loop(ready, 3, {sync = 2.5})", "quarlo.audio.loop: argument 3 (opts) field sync expected another loop channel 0..7, got 2.5"},
      {"quarlo.audio.play(ready, {pitch = 0})", "quarlo.audio.play: argument 2 (opts) field pitch must be > 0, got 0"},
      {"quarlo.audio.play(ready, {lowpass = -1})", "quarlo.audio.play: argument 2 (opts) field lowpass expected a cutoff in Hz >= 0, got -1"},
      {"quarlo.audio.play(ready, {lowpass = 1/0})", "quarlo.audio.play: argument 2 (opts) field lowpass expected a cutoff in Hz >= 0, got inf"},
      {"quarlo.audio.play(ready, {pan = 'x'})", "quarlo.audio.play: argument 2 (opts) field pan expected number, got string"},
      {"quarlo.audio.play(5)", "quarlo.audio.play: argument 1 (s) expected Sound, got number"},
      {"quarlo.audio.play(quarlo.assets.white)", "quarlo.audio.play: argument 1 (s) expected Sound, got Texture"},
      {"quarlo.audio.channel(2, {ramp = -1})", "quarlo.audio.channel: argument 2 (opts) field ramp expected seconds >= 0, got -1"},
      {"quarlo.audio.channel(2)", "quarlo.audio.channel: argument 2 (opts) expected table, got nil"},
      {"quarlo.audio.music_volume(1, -0.1)", "quarlo.audio.music_volume: argument 2 (ramp) expected seconds >= 0, got -0.1"},
      {"quarlo.audio.play3d(ready, 0/0, 0, 0)", "quarlo.audio.play3d: argument 2 (x) expected meters, got NaN"},
      {"quarlo.audio.play3d(ready, 0, 0, 0, {range = 0})", "quarlo.audio.play3d: argument 5 (opts) field range expected meters > 0, got 0"},
      {"quarlo.audio.play3d(ready, 0, 0, 0, {range = 1/0})", "quarlo.audio.play3d: argument 5 (opts) field range expected meters > 0, got inf"},
      {"quarlo.audio.play3d(ready, 0, 0, 0, {map = {}})", "quarlo.audio.play3d: argument 5 (opts) field map expected Map, got table"},
  };
  for (const auto& c : cases) EXPECT_EQ(a.g.eval(c.code), std::string("error: main.tl:1: ") + c.error);
  EXPECT_TRUE(take_audio(a.g).empty());
  // Accepted forms: channel 2.0 is channel 2, negative syncs mean none.
  EXPECT_EQ(a.g.eval("quarlo.audio.loop(ready, 2.0, {sync = -7}) quarlo.audio.loop(ready, 3, {sync = -1})"), "ok:");
  std::vector<BusEvent> got = take_audio(a.g);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(decode_play_looping(got[0].payload())->channel, 2u);
  EXPECT_EQ(decode_play_looping(got[0].payload())->sync, -1);
}

TEST(AudioNamespace, LoopsWaitForTheirSoundInChannelOrder) {
  DrivenGame g(kAudioGame);
  EXPECT_EQ(g.eval("a = quarlo.assets.sound('a.wav') b = quarlo.assets.sound('b.wav') c = quarlo.assets.sound('c.wav')"
                   " quarlo.audio.play(a)"
                   " quarlo.audio.loop(a, 4, {volume = 0.5}) quarlo.audio.loop(a, 0) quarlo.audio.loop(b, 2)"
                   " quarlo.audio.loop(a, 5) quarlo.audio.stop(5) quarlo.audio.loop(c, 6)"),
            "ok:");
  std::vector<BusEvent> got = take_audio(g);
  ASSERT_EQ(got.size(), 1u);  // only the stop: the play of a loading sound queues nothing
  EXPECT_TRUE(got[0].is("audio.stop_loop"));
  answer_sound(g, path_of(g, "a.wav"), true, 7);
  got = take_audio(g);
  ASSERT_EQ(got.size(), 2u);
  auto first = decode_play_looping(got[0].payload());
  auto second = decode_play_looping(got[1].payload());
  EXPECT_EQ((std::tuple{first->channel, first->sound_index, second->channel, second->volume}),
            (std::tuple{0u, 7u, 4u, 0.5f}));
  // A failed sound releases its wait without a start; the other keeps waiting.
  answer_sound(g, path_of(g, "c.wav"), false, 0);
  EXPECT_TRUE(take_audio(g).empty());
  EXPECT_TRUE(g.state().audio.waiting_loops[2].has_value());
  EXPECT_FALSE(g.state().audio.waiting_loops[6].has_value());
  // A later loop on the channel replaces the wait.
  EXPECT_EQ(g.eval("quarlo.audio.loop(a, 2)"), "ok:");
  EXPECT_FALSE(g.state().audio.waiting_loops[2].has_value());
  EXPECT_EQ(take_audio(g).size(), 1u);
  answer_sound(g, path_of(g, "b.wav"), true, 9);
  EXPECT_TRUE(take_audio(g).empty());
}

TEST(AudioNamespace, QueuedRequestsReachTheBusAfterTheFrame) {
  AudioGame a;
  a.g.watch("audio.play");
  EXPECT_EQ(a.g.eval("quarlo.audio.play(ready, {volume = 0.5})"), "ok:");
  a.g.frame();
  a.g.dispatch();
  auto payloads = a.g.payloads("audio.play");
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(decode_play_sound(payloads[0])->volume, 0.5f);
}

TEST(Play3d, PanAndGainFromTheListener) {
  std::optional<Listener> origin = Listener{};
  const struct {
    double x, y, z, pan, gain;
  } cases[] = {
      {0, -5, 0, 1, 1 - 5.0 / 30}, {0, 5, 0, -1, 1 - 5.0 / 30}, {10, 0, 0, 0, 2.0 / 3},
      {-10, 0, 0, 0, 2.0 / 3 * 0.7}, {0, 0, 0, 0, 1}, {0, 0, 5e-7, 0, 1}, {30, 0, 0, 0, 0}, {0, 40, 0, -1, 0},
  };
  for (const auto& c : cases) {
    auto [pan, gain] = play3d_pan_gain(origin, c.x, c.y, c.z, 30, 1);
    EXPECT_NEAR(pan, c.pan, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(gain, c.gain, 1e-6) << c.x << "," << c.y;
  }
  auto [pan, gain] = play3d_pan_gain(std::nullopt, 100, -50, 3, 30, 0.75);
  EXPECT_EQ(pan, 0);
  EXPECT_EQ(gain, 0.75);
  // Turned a quarter left (facing +y), a source at +x lies to the right.
  auto [turned_pan, turned_gain] = play3d_pan_gain(Listener{0, 0, 0, static_cast<float>(M_PI / 2)}, 10, 0, 0, 30, 1);
  EXPECT_NEAR(turned_pan, 1, 1e-6);
  EXPECT_NEAR(turned_gain, 2.0 / 3, 1e-6);
}

TEST(Play3d, QueuesThePlayAndRecordsEveryCallInTestMode) {
  AudioGame a;
  a.g.state().test = std::make_shared<TestState>();
  a.g.state().listener = Listener{};
  EXPECT_EQ(a.g.eval("quarlo.audio.play3d(ready, 0, -5, 0, {pitch = 2}) quarlo.audio.play3d(ready, 40, 0, 0)"
                     " quarlo.audio.play3d(loading, 0, 5, 0) quarlo.audio.play3d(ready, 1, 1, 1, {volume = -1})"),
            "ok:");
  std::vector<BusEvent> got = take_audio(a.g);
  ASSERT_EQ(got.size(), 1u);
  auto p = decode_play_sound(got[0].payload());
  EXPECT_EQ((std::tuple{p->sound_index, p->pan, p->pitch, p->lowpass}), (std::tuple{7u, 1.0f, 2.0f, 0.0f}));
  EXPECT_FLOAT_EQ(p->volume, static_cast<float>(1 - 5.0 / 30));
  const std::vector<Sound3D>& heard = a.g.state().audio.sounds3d;
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ((std::tuple{heard[0].pan, heard[1].x, heard[1].gain, heard[1].occluded, heard[2].pan, heard[3].gain}),
            (std::tuple{1.0, 40.0, 0.0, false, -1.0, 0.0}));
}

TEST(Play3d, AMapHidingTheSourceMuffles) {
  AudioGame a;
  a.g.state().test = std::make_shared<TestState>();
  // Two rooms joined by a shut door (a sector of height 0): the listener in A cannot see B.
  EXPECT_EQ(a.g.eval("m = quarlo.map.build({sectors = {"
                     " {points = square(0, 0, 4, 4), floor = 0, ceiling = 3},"
                     " {points = square(4, 1, 5, 3), floor = 0, ceiling = 0},"
                     " {points = square(5, 0, 9, 4), floor = 0, ceiling = 3}},"
                     " things = {{type = 'player', x = 1, y = 2}}}) return tostring(m ~= nil)"),
            "ok: true");
  // No listener: centred, never occluded.
  EXPECT_EQ(a.g.eval("quarlo.audio.play3d(ready, 7, 2, 1.5, {map = m})"), "ok:");
  a.g.state().listener = Listener{1, 2, 1.5f};
  EXPECT_EQ(a.g.eval("quarlo.audio.play3d(ready, 7, 2, 1.5, {map = m})"
                     " quarlo.audio.play3d(ready, 7, 2, 1.5, {map = m, lowpass = 3000})"
                     " quarlo.audio.play3d(ready, 7, 2, 1.5, {map = m, lowpass = 500})"
                     " quarlo.audio.play3d(ready, 3, 2, 1.5, {map = m, lowpass = 3000})"
                     " quarlo.audio.play3d(ready, 7, 2, 1.5)"),
            "ok:");
  std::string heard;
  for (const Sound3D& s : a.g.state().audio.sounds3d)
    heard += fmt::format("{}{}{}", heard.empty() ? "" : ", ", s.lowpass, s.occluded ? " hidden" : "");
  EXPECT_EQ(heard, "0, 800 hidden, 800 hidden, 500 hidden, 3000, 0");
  std::vector<BusEvent> got = take_audio(a.g);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(decode_play_sound(got[1].payload())->lowpass, 800.0f);
  EXPECT_EQ(decode_play_sound(got[0].payload())->pan, 0.0f);
}

TEST(Play3d, TheTestHarnessListsEachLoadsPlays) {
  testing::TestRun run({{"main.lua", "local quarlo = require('quarlo')\nlocal Game = {}\n"
                                     "function Game.load() local s = quarlo.assets.sound('a.wav')\n"
                                     "  quarlo.audio.play3d(s, 1, 2, 3) quarlo.audio.play3d(s, -4, 0, 0, {volume = 0.5}) end\n"
                                     "return Game\n"},
                        {"tests.lua", "local t = require('quarlo').test\n"
                                      "t.test('heard', function()\n"
                                      "  t.load('main.lua') local a = t.sounds3d()\n"
                                      "  t.expect_eq(#a, 2) t.expect_eq(a[2].x, -4) t.expect_eq(a[2].gain, 0.5)\n"
                                      "  t.expect_eq(a[1].pan, 0) t.expect_eq(a[1].occluded, false) t.expect_eq(a[1].lowpass, 0)\n"
                                      "  a[1].x = 99 t.expect_eq(t.sounds3d()[1].x, 1)\n"
                                      "  t.load('main.lua') t.expect_eq(#t.sounds3d(), 2)\n"
                                      "end)\n"}},
                       "tests.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "heard: ok");
}

TEST(Music, NotesScalesAndChords) {
  DrivenGame g(kAudioGame);
  auto midi = [&](const std::string& code) {
    return g.eval("local out = {} for i, hz in ipairs(" + code +
                  ") do out[i] = string.format('%.3f', 69 + 12 * math.log(hz / 440, 2)) end"
                  " return #out, table.concat(out, ' ')");
  };
  EXPECT_EQ(g.eval("local n = quarlo.synth.note return n('A4'), n(69), n(69.0), n(57), n(' a4 '),"
                   " string.format('%.2f', n('C#3')), n('Cb4') == n('B3'), n('B#3') == n('C4'), n('C##4') == n('D4'),"
                   " string.format('%.4f', n('C-1')), n('B#9') == n(132)"),
            "ok: 440.0, 440.0, 440.0, 220.0, 440.0, 138.59, true, true, true, 8.1758, true");
  EXPECT_EQ(midi("quarlo.synth.scale('A3', 'minor_pentatonic')"), "ok: 6, 57.000 60.000 62.000 64.000 67.000 69.000");
  EXPECT_EQ(g.eval("local s = quarlo.synth.scale(48, 'dorian', 2) return #s, s[15] == quarlo.synth.note('C5')"), "ok: 15, true");
  EXPECT_EQ(midi("quarlo.synth.chord('C3', 'maj7', 'open')"), "ok: 4, 48.000 55.000 64.000 71.000");
  EXPECT_EQ(midi("quarlo.synth.chord('C3', 'maj7', 'drop2')"), "ok: 4, 43.000 48.000 52.000 59.000");
  EXPECT_EQ(midi("quarlo.synth.chord('C3', 'major', 1)"), "ok: 3, 52.000 55.000 60.000");
  EXPECT_EQ(midi("quarlo.synth.chord('C3', 7)"), "ok: 4, 48.000 52.000 55.000 58.000");
  const char* kNameError = "argument 1 (note) expected a note name like \"A4\", \"C#3\" or \"Bb2\", got ";
  const struct {
    const char* code;
    std::string error;
  } errors[] = {
      {"quarlo.synth.note('H4')", std::string("quarlo.synth.note: ") + kNameError + "\"H4\""},
      {"quarlo.synth.note('A')", std::string("quarlo.synth.note: ") + kNameError + "\"A\""},
      {"quarlo.synth.note('A10')", std::string("quarlo.synth.note: ") + kNameError + "\"A10\""},
      {"quarlo.synth.note('A4.5')", std::string("quarlo.synth.note: ") + kNameError + "\"A4.5\""},
      {"quarlo.synth.note('')", std::string("quarlo.synth.note: ") + kNameError + "\"\""},
      {"quarlo.synth.note(true)", "quarlo.synth.note: argument 1 (note) expected a note name or MIDI number, got boolean"},
      {"quarlo.synth.note(0/0)", "quarlo.synth.note: argument 1 (note) expected a note name or MIDI number, got number"},
      {"quarlo.synth.scale('A3', 'minor', 9)", "quarlo.synth.scale: argument 3 (octaves) expected 1..8, got 9"},
      {"quarlo.synth.scale('A3', 'minor', 0)", "quarlo.synth.scale: argument 3 (octaves) expected 1..8, got 0"},
      {"quarlo.synth.scale('A3', 'Major')",
       "quarlo.synth.scale: argument 2 (mode) expected one of \"major\", \"ionian\", \"dorian\", \"phrygian\", \"lydian\","
       " \"mixolydian\", \"minor\", \"aeolian\", \"locrian\", \"harmonic_minor\", \"melodic_minor\", \"major_pentatonic\","
       " \"minor_pentatonic\", \"blues\", \"whole_tone\", \"chromatic\", got \"Major\""},
      {"quarlo.synth.chord('C3', 7.5)",
       "quarlo.synth.chord: argument 2 (kind) expected one of \"major\", \"minor\", \"dim\", \"aug\", \"sus2\", \"sus4\","
       " \"6\", \"m6\", \"7\", \"maj7\", \"m7\", \"m7b5\", \"dim7\", \"add9\", \"9\", \"maj9\", \"m9\", got \"7.5\""},
      {"quarlo.synth.chord('C3', 'major', 3)", "quarlo.synth.chord: argument 3 (voicing) expected an inversion 0..2, got 3"},
      {"quarlo.synth.chord('C3', 'major', 'wide')",
       "quarlo.synth.chord: argument 3 (voicing) expected \"close\", \"open\", \"drop2\" or an inversion, got \"wide\""},
      {"quarlo.synth.chord('C3', 'major', true)", "quarlo.synth.chord: argument 3 (voicing) expected integer, got boolean"},
  };
  for (const auto& e : errors) EXPECT_EQ(g.eval(e.code), "error: main.tl:1: " + e.error);
}

TEST(AudioDeclarations, ATealGameUsingEveryCallChecksClean) {
  testing::GameDir dir;
  const char* game = R"(local quarlo = require("quarlo")
local s: quarlo.Sound = quarlo.assets.sound("a.wav")
quarlo.audio.play(s, {volume = 0.5, pitch = 1, pan = -1, lowpass = 800})
quarlo.audio.play(s)
quarlo.audio.loop(s, 0, {volume = 1, fade_in = 0.5, lowpass = 0, sync = 1})
quarlo.audio.stop(0, 1.5)
quarlo.audio.stop(1)
quarlo.audio.channel(0, {volume = 0.5, lowpass = 400, ramp = 1})
quarlo.audio.master_volume(0.8)
local m: quarlo.Map = nil
quarlo.audio.play3d(s, 1, 2, 3, {volume = 1, pitch = 1, range = 10, lowpass = 0, map = m})
quarlo.audio.music_volume(0.5, 2)
local hz: number = quarlo.synth.note("A4") + quarlo.synth.note(69)
local scale: {number} = quarlo.synth.scale("C4", "major", 2)
local chord: {number} = quarlo.synth.chord(48, "maj7", "open")
local inverted: {number} = quarlo.synth.chord("C3", "major", 1)
print(hz, #scale, #chord, #inverted)
)";
  EXPECT_EQ(testing::check_teal_main(dir, game), std::vector<std::string>{});
  const testing::MisuseCase cases[] = {
      {"a Texture for a Sound", "quarlo.audio.play(quarlo.assets.white)"},
      {"an unknown play option", "quarlo.audio.play(quarlo.assets.sound('a.wav'), {speed = 2})"},
      {"a channel without its table", "quarlo.audio.channel(1)"},
      {"a table for a note", "quarlo.synth.note({})"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
