// Clip rendering on real sample buffers: 16-bit bytes and the WAV image to_sound sends, one Sound per
// sample content, mixes that keep their source as it was, renders that apply only the new ops, the
// recipe hash, and the test-mode render cache with its budget.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "clip_globals.h"
#include "driven_game.h"
#include "ns/synth/clip.h"
#include "ns/wave/shaping.h"
#include "ns/wave/voice.h"
#include "quarlo/core/asset_codec.h"
#include "script_state.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::global_clip;

const char* kClipRenderGame = "quarlo = require('quarlo')\nreturn {}\n";

// The WAV images of the queued assets.loaded messages, taken from the state.
std::vector<std::vector<uint8_t>> take_loaded(DrivenGame& g) {
  std::vector<std::vector<uint8_t>> out;
  for (const BusEvent& e : g.state().engine_messages) {
    if (e.name() != kAssetsLoaded) continue;
    auto loaded = decode_asset_loaded(e);
    EXPECT_TRUE(loaded);
    if (loaded) out.emplace_back(loaded->bytes.begin(), loaded->bytes.end());
  }
  g.state().engine_messages.clear();
  return out;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST(ClipRender, SixteenBitBytesRoundHalfAwayAndSaturate) {
  WaveBuffer b = WaveBuffer::make(8000, 1, 7);
  b.samples = {1.0f, -1.0f, 0.5f, NAN, 2.0f, -3.0f, -0.5f};
  EXPECT_EQ(pcm16_bytes(b), (std::vector<uint8_t>{0xFF, 0x7F, 0x01, 0x80, 0x00, 0x40, 0, 0, 0xFF, 0x7F, 0x01, 0x80,
                                                  0x00, 0xC0}));
}

TEST(ClipRender, ToSoundSendsOneWavImagePerSampleContent) {
  DrivenGame g(kClipRenderGame);
  ASSERT_EQ(g.eval("c = quarlo.synth.new(1) a = c:to_sound() b = c:to_sound() c:gain(1) d = c:to_sound() "
                   "return a == b, a == d, a"),
            "ok: true, true, Sound(1)");
  std::vector<std::vector<uint8_t>> wavs = take_loaded(g);
  ASSERT_EQ(wavs.size(), 1u);
  const std::vector<uint8_t>& wav = wavs[0];
  ASSERT_EQ(wav.size(), 44u + 88200u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 88200u + 36);
  EXPECT_EQ(u16_at(wav, 22), 1);
  EXPECT_EQ(u32_at(wav, 24), 44100u);
  EXPECT_EQ(u32_at(wav, 40), 88200u);
  for (size_t i = 44; i < wav.size(); ++i) ASSERT_EQ(wav[i], 0) << i;

  ASSERT_EQ(g.eval("s = quarlo.synth.new(0.5, {sample_rate = 48000, channels = 2}) s:tone(440) return s:to_sound() ~= a"),
            "ok: true");
  wavs = take_loaded(g);
  ASSERT_EQ(wavs.size(), 1u);
  EXPECT_EQ(u16_at(wavs[0], 22), 2);        // channels
  EXPECT_EQ(u32_at(wavs[0], 24), 48000u);   // sample rate
  EXPECT_EQ(u32_at(wavs[0], 28), 192000u);  // byte rate
  EXPECT_EQ(u16_at(wavs[0], 32), 4);        // block alignment
  EXPECT_EQ(u16_at(wavs[0], 34), 16);       // bits
  EXPECT_EQ(u32_at(wavs[0], 4), u32_at(wavs[0], 40) + 36);
  EXPECT_EQ(u32_at(wavs[0], 40), 48000u * 2 * 2 / 2);
  // The bytes are the rendered samples, left and right alike for a mono tone mixed nowhere.
  const WaveBuffer& rendered = global_clip(g, "s")->base();
  for (size_t i = 0; i < rendered.samples.size(); i += 997) {
    int16_t v = static_cast<int16_t>(u16_at(wavs[0], 44 + 2 * i));
    ASSERT_EQ(v, pcm16_sample(rendered.samples[i])) << i;
  }
}

TEST(ClipRender, AMixKeepsItsSourceAsItWas) {
  DrivenGame g(kClipRenderGame);
  ASSERT_EQ(g.eval("c = quarlo.synth.new(0.25) d = quarlo.synth.new(0.25) d:tone(300) c:mix(d) "
                   "d:gain(0) d:tone(900) d:to_sound()"),
            "ok:");
  Clip* c = global_clip(g, "c");
  Clip* d = global_clip(g, "d");
  WaveBuffer expected = WaveBuffer::make(44100, 1, c->base().frames());
  VoicePatch sine;
  render_voice(expected, sine, 300, 300, 0, 0.25, 1);
  const WaveBuffer& mixed = *c->render();
  EXPECT_EQ(mixed.samples, expected.samples);
  EXPECT_NE(d->base().samples, expected.samples);
}

TEST(ClipRender, ALaterRenderAppliesOnlyTheNewOps) {
  DrivenGame g(kClipRenderGame);
  ASSERT_EQ(g.eval("c = quarlo.synth.new(0.2) c:tone(440) first = c:to_sound() c:tone(880)"), "ok:");
  Clip* c = global_clip(g, "c");
  ASSERT_EQ(c->ops().size(), 1u);  // the first tone is in the samples already
  ASSERT_EQ(g.eval("second = c:to_sound() both = quarlo.synth.new(0.2) both:tone(440) both:tone(880) "
                   "return second ~= first, both:to_sound() == second"),
            "ok: true, true");
  EXPECT_TRUE(c->ops().empty());
}

TEST(ClipRender, RecipeHashFollowsTheCallsNotTheSamples) {
  DrivenGame g(kClipRenderGame);
  ASSERT_EQ(g.eval("a = quarlo.synth.new(1) a:tone(440, {env = {attack = 0.1}}) a:gain(0.5) "
                   "b = quarlo.synth.new(1) b:tone(440, {env = {attack = 0.1}}) b:gain(0.5) "
                   "c = quarlo.synth.new(1) c:tone(440, {env = {attack = 0.1}}) c:gain(0.5, 'ignored') c:gain(1) "
                   "m1 = quarlo.synth.new(1) m1:mix(a) m2 = quarlo.synth.new(1) m2:mix(b) "
                   "r = quarlo.synth.new(1, 22050) r:tone(440, {env = {attack = 0.1}}) r:gain(0.5)"),
            "ok:");
  uint64_t a = global_clip(g, "a")->recipe_hash();
  EXPECT_EQ(global_clip(g, "b")->recipe_hash(), a);
  EXPECT_NE(global_clip(g, "c")->recipe_hash(), a);
  EXPECT_NE(global_clip(g, "r")->recipe_hash(), a);
  EXPECT_EQ(global_clip(g, "m1")->recipe_hash(), global_clip(g, "m2")->recipe_hash());

  // The encodings themselves: the code byte, then the fields little-endian.
  EXPECT_EQ(clip_op_bytes(GainOp{1.0}), (std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(clip_op_bytes(ClampOp{}), (std::vector<uint8_t>{8}));
  EXPECT_EQ(clip_op_bytes(ShiftOp{0}), (std::vector<uint8_t>{13, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(clip_op_bytes(NoiseOp{0, 0, 0, 0x01020304, std::nullopt}).size(), 1u + 24 + 4 + 1);
  EXPECT_EQ(clip_op_bytes(MixOp{0, 0, 0, true, 0.5, nullptr}).size(), 1u + 8 + 16 + 1 + 1 + 8);
  std::vector<uint8_t> env = clip_op_bytes(EnvelopeOp{Envelope{0, 0, 1, 0, EnvelopeCurve::exp}, 0, 1});
  ASSERT_EQ(env.size(), 1u + 1 + 32 + 1 + 16);
  EXPECT_EQ(env[0], 3);
  EXPECT_EQ(env[1], 1);
  EXPECT_EQ(env[34], 1);  // the curve
}

TEST(ClipRenderCache, TestModeSharesRendersOfEqualRecipesOutsideItNothing) {
  for (bool test_mode : {true, false}) {
    SCOPED_TRACE(test_mode);
    clip_render_cache() = ClipRenderCache{};
    DrivenGame g(kClipRenderGame);
    if (test_mode) g.state().test = std::make_shared<TestState>();
    ASSERT_EQ(g.eval("a = quarlo.synth.new(0.1) a:tone(440) a:to_sound() b = quarlo.synth.new(0.1) b:tone(440) "
                     "b:to_sound() c = quarlo.synth.new(0.1) c:tone(440) m = quarlo.synth.new(0.1) m:mix(c)"),
              "ok:");
    Clip* a = global_clip(g, "a");
    Clip* b = global_clip(g, "b");
    Clip* c = global_clip(g, "c");
    EXPECT_EQ(b->ops().size(), test_mode ? 1u : 0u);  // its bytes came from the cache: nothing rendered
    EXPECT_EQ(c->base_ref() == a->base_ref(), test_mode);
    EXPECT_EQ(clip_render_cache().rendered.size(), test_mode ? 1u : 0u);
    EXPECT_EQ(clip_render_cache().pcm16.size(), test_mode ? 1u : 0u);
    EXPECT_EQ(clip_render_cache().total, test_mode ? 4410u * 4 + 4410u * 2 : 0u);
    // A shared buffer is copied before it is written: a's samples stay a's.
    std::vector<float> before = a->base().samples;
    ASSERT_EQ(g.eval("c:gain(2) c:to_sound()"), "ok:");
    EXPECT_EQ(a->base().samples, before);
    EXPECT_NE(c->base().samples, before);
  }
  clip_render_cache() = ClipRenderCache{};
}

TEST(ClipRenderCache, AnInsertPastTheBudgetEmptiesTheCacheFirst) {
  ClipRenderCache cache;
  auto small = std::make_shared<WaveBuffer>(WaveBuffer::make(44100, 1, 1000));
  cache.put_rendered(1, small);
  cache.put_rendered(1, std::make_shared<WaveBuffer>(WaveBuffer::make(44100, 1, 5)));  // present: kept as it was
  EXPECT_EQ(cache.get_rendered(1), small);
  EXPECT_EQ(cache.total, 4000u);
  cache.put_pcm16(2, std::make_shared<const std::vector<uint8_t>>(10, 0));
  EXPECT_EQ(cache.total, 4010u);
  {
    // The longest clip, stereo at the highest rate: larger than the budget, stored alone.
    auto longest = std::make_shared<WaveBuffer>(WaveBuffer::make(192000, 2, 300 * 192000));
    cache.put_rendered(4, longest);
  }
  EXPECT_EQ(cache.total, 460800000u);
  EXPECT_FALSE(cache.get_rendered(1));
  EXPECT_FALSE(cache.get_pcm16(2));
  ASSERT_TRUE(cache.get_rendered(4));
  cache.put_rendered(5, small);
  EXPECT_FALSE(cache.get_rendered(4));
  EXPECT_EQ(cache.get_rendered(5), small);
  EXPECT_EQ(cache.total, 4000u);
}

}  // namespace
}  // namespace quarlo::script
