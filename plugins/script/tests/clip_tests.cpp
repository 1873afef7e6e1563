// quarlo.synth.new and the Clip methods through a Lua game: the options of new, the op each method
// records from its arguments, the patch fields with their paths, and the texts of every refusal (which
// leave the op list and the recipe hash as they were).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <variant>

#include "clip_globals.h"
#include "driven_game.h"
#include "ns/synth/clip.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::global_clip;

const char* kClipGame = "quarlo = require('quarlo')\nreturn {}\n";

// The last op recorded on the global clip `c`, of the expected kind.
template <class Op>
const Op& last_op(DrivenGame& g) {
  Clip* c = global_clip(g, "c");
  EXPECT_FALSE(c->ops().empty());
  const Op* op = std::get_if<Op>(&c->ops().back());
  EXPECT_NE(op, nullptr) << "kind " << c->ops().back().index();
  static const Op none{};
  return op ? *op : none;
}

TEST(SynthNew, LengthRateAndChannels) {
  DrivenGame g(kClipGame);
  const struct {
    const char* args;
    uint32_t rate;
    uint16_t channels;
    int64_t frames;
  } made[] = {
      {"300", 44100, 1, 300 * 44100},
      {"1e-9", 44100, 1, 1},
      {"1, 22050", 22050, 1, 22050},
      {"1, 22050.0", 22050, 1, 22050},
      {"0.5, 8000", 8000, 1, 4000},
      {"1, 192000", 192000, 1, 192000},
      {"1, {sample_rate = 48000, channels = 2}", 48000, 2, 48000},
      {"24, {channels = 2}", 44100, 2, 24 * 44100},
      {"174.76, {sample_rate = 192000, channels = 2}", 192000, 2, 33553920},  // just within 256 MiB decoded
      {"1, nil", 44100, 1, 44100},
      {"1, {}", 44100, 1, 44100},
  };
  for (const auto& m : made) {
    SCOPED_TRACE(m.args);
    ASSERT_EQ(g.eval(std::string("c = quarlo.synth.new(") + m.args + ")"), "ok:");
    Clip* c = global_clip(g, "c");
    EXPECT_EQ(c->sample_rate(), m.rate);
    EXPECT_EQ(c->channels(), m.channels);
    EXPECT_EQ(c->base().frames(), m.frames);
  }
  EXPECT_EQ(g.eval("c = quarlo.synth.new(1e-9) return c:seconds() == 1 / 44100, c:channels()"), "ok: true, 1");
  EXPECT_EQ(g.eval("c = quarlo.synth.new(0.5, 8000) c:tone(440) return c:seconds(), c:channels(), math.type(c:channels())"),
            "ok: 0.5, 1, integer");
  EXPECT_EQ(global_clip(g, "c")->ops().size(), 1u);  // the queries rendered nothing

  const char* head = "error: main.tl:1: quarlo.synth.new: ";
  const struct {
    const char* args;
    const char* error;
  } refused[] = {
      {"0", "argument 1 (seconds) expected a length in seconds, 0 < s <= 300, got 0"},
      {"-1", "argument 1 (seconds) expected a length in seconds, 0 < s <= 300, got -1"},
      {"300.5", "argument 1 (seconds) expected a length in seconds, 0 < s <= 300, got 300.5"},
      {"0/0", "argument 1 (seconds) expected a length in seconds, 0 < s <= 300, got NaN"},
      {"math.huge", "argument 1 (seconds) expected a length in seconds, 0 < s <= 300, got inf"},
      {"nil", "argument 1 (seconds) expected number, got nil"},
      {"1, '22050'", "argument 2 (sample_rate) expected integer, got string"},
      {"1, 22050.5", "argument 2 (sample_rate) expected integer, got number"},
      {"1, 7999", "argument 2 (sample_rate) expected 8000..192000, got 7999"},
      {"1, {sample_rate = 200000}", "argument 2 (sample_rate) expected 8000..192000, got 200000"},
      {"1, {channels = 3}", "argument 2 (opts) field channels expected 1 or 2, got 3"},
      {"1, {channels = 1.5}", "argument 2 (opts) field channels expected 1 or 2, got 1.5"},
      {"1, {sample_rate = 44100.5}", "argument 2 (opts) field sample_rate expected an integer, got 44100.5"},
      {"1, {channels = 3, sample_rate = 44100.5}", "argument 2 (opts) field channels expected 1 or 2, got 3"},
      {"1, {channels = 'two'}", "argument 2 (opts) field channels expected number, got string"},
      // Past the 256 MiB a decoded sound may take, which the audio plugin would refuse at to_sound.
      {"300, {sample_rate = 192000, channels = 2}",
       "argument 1 (seconds) expected at most 174.76 s at 192000 Hz with 2 channels (a sound decodes to at most "
       "256 MiB), got 300"},
      {"174.77, {sample_rate = 192000, channels = 2}",
       "argument 1 (seconds) expected at most 174.76 s at 192000 Hz with 2 channels (a sound decodes to at most "
       "256 MiB), got 174.77"},
  };
  for (const auto& r : refused) EXPECT_EQ(g.eval(std::string("quarlo.synth.new(") + r.args + ")"), head + std::string(r.error));
  // Panning makes a stereo clip of the same length, held to the same limit.
  EXPECT_EQ(g.eval("c = quarlo.synth.new(174.77, 192000) return c:pan(0)"),
            "error: main.tl:1: quarlo.Clip:pan: a stereo Clip is at most 174.76 s at 192000 Hz with 2 channels (a sound "
            "decodes to at most 256 MiB), this one is 174.77 s");
}

TEST(ClipMethods, EachRecordsItsOpFromItsArguments) {
  DrivenGame g(kClipGame);
  auto run = [&](const std::string& code) {
    ASSERT_EQ(g.eval("c = quarlo.synth.new(8) other = quarlo.synth.new(1) " + code), "ok:") << code;
  };

  run("c:tone(110.3, {loop = true})");
  EXPECT_EQ(last_op<VoiceOp>(g).f0, 110.25);
  run("c:tone(440, {loop = true})");
  EXPECT_EQ(last_op<VoiceOp>(g).f0, 440);
  run("c:tone(0.05, {loop = true, from = 1, to = 3})");  // under half a cycle over the 2 s span
  EXPECT_EQ(last_op<VoiceOp>(g).f0, 0);
  run("c:tone(3.3, {loop = true, from = 9})");  // an empty span keeps the frequency
  EXPECT_EQ(last_op<VoiceOp>(g).f0, 3.3);
  run("c:tone(0)");
  {
    const VoiceOp& v = last_op<VoiceOp>(g);
    EXPECT_EQ(v.f1, 0);
    EXPECT_EQ(v.from, 0);
    EXPECT_EQ(v.to, 8);
    EXPECT_EQ(v.gain, 1);
    EXPECT_EQ(v.patch->wave, Waveform::sine);
    EXPECT_EQ(v.patch->width, 0.5);
    EXPECT_FALSE(v.patch->aliased);
    EXPECT_EQ(v.patch->partials, (std::vector<std::pair<double, double>>{{1, 1}}));
    EXPECT_FALSE(v.patch->env || v.patch->fm || v.patch->loop);
  }
  run("c:tone(220, {wave = 'saw', from = 0.5, to = 1, gain = 0.25, aliased = true})");
  {
    const VoiceOp& v = last_op<VoiceOp>(g);
    EXPECT_EQ(v.patch->wave, Waveform::saw);
    EXPECT_TRUE(v.patch->aliased);
    EXPECT_EQ(v.from, 0.5);
    EXPECT_EQ(v.to, 1);
    EXPECT_EQ(v.gain, 0.25);
  }
  run("c:sweep(880, 220, 0, 0.3, 0.5, 'pulse', {width = 0.3})");
  {
    const VoiceOp& v = last_op<VoiceOp>(g);
    EXPECT_EQ(v.f0, 880);
    EXPECT_EQ(v.f1, 220);
    EXPECT_EQ(v.to, 0.3);
    EXPECT_EQ(v.gain, 0.5);
    EXPECT_EQ(v.patch->wave, Waveform::pulse);
    EXPECT_EQ(v.patch->width, 0.3);
  }
  run("c:sweep(100, 200)");
  EXPECT_EQ(last_op<VoiceOp>(g).to, 8);
  EXPECT_EQ(last_op<VoiceOp>(g).patch->wave, Waveform::sine);

  run("c:noise({seed = -3})");
  EXPECT_EQ(last_op<NoiseOp>(g).seed, 0u);
  run("c:noise({seed = 2.9})");
  EXPECT_EQ(last_op<NoiseOp>(g).seed, 2u);
  run("c:noise({seed = 1e12, env = {attack = 0.1}})");
  EXPECT_EQ(last_op<NoiseOp>(g).seed, 4294967295u);
  EXPECT_EQ(last_op<NoiseOp>(g).env->attack, 0.1);
  run("c:noise()");
  EXPECT_EQ(last_op<NoiseOp>(g).seed, 1u);
  EXPECT_FALSE(last_op<NoiseOp>(g).env);
  EXPECT_EQ(last_op<NoiseOp>(g).to, 8);

  run("c:envelope(0.01, 0.1, 2, 0.2)");
  EXPECT_EQ(last_op<EnvelopeOp>(g).env.sustain, 1);
  EXPECT_EQ(last_op<EnvelopeOp>(g).env.release, 0.2);
  run("c:envelope(0.005, 0.2, 0, 0, {curve = 'exp'})");
  EXPECT_EQ(last_op<EnvelopeOp>(g).env.curve, EnvelopeCurve::exp);
  EXPECT_EQ(last_op<EnvelopeOp>(g).from, 0);
  EXPECT_EQ(last_op<EnvelopeOp>(g).to, 8);
  run("c:envelope(0.005, 0.2, 0, 0, 0.5, 1, {curve = 'lin'})");
  EXPECT_EQ(last_op<EnvelopeOp>(g).from, 0.5);
  EXPECT_EQ(last_op<EnvelopeOp>(g).to, 1);
  EXPECT_EQ(last_op<EnvelopeOp>(g).env.curve, EnvelopeCurve::linear);
  run("c:envelope(0, 0, 0/0, 0)");
  EXPECT_EQ(last_op<EnvelopeOp>(g).env.sustain, 1);

  run("c:mix(other, -0.5)");
  EXPECT_EQ(last_op<MixOp>(g).at, -0.5);
  EXPECT_EQ(last_op<MixOp>(g).source_hash, global_clip(g, "other")->recipe_hash());
  run("c:mix(other, 1, 0.5, {wrap = true, pan = 0/0})");
  EXPECT_TRUE(last_op<MixOp>(g).wrap);
  EXPECT_FALSE(last_op<MixOp>(g).pan);
  EXPECT_EQ(last_op<MixOp>(g).gain, 0.5);
  ASSERT_EQ(g.eval("c = quarlo.synth.new(1, {channels = 2}) c:mix(quarlo.synth.new(1), 0, 1, {pan = -1})"), "ok:");
  EXPECT_EQ(last_op<MixOp>(g).pan, -1.0);

  run("c:shift(-0.25)");
  EXPECT_EQ(last_op<ShiftOp>(g).seconds, -0.25);
  run("c:lfo(5.4, 0.5)");
  EXPECT_EQ(last_op<LfoOp>(g).rate, 5.4);
  ASSERT_EQ(g.eval("c = quarlo.synth.new(1) c:lfo(5.4, 0.5, {loop = true})"), "ok:");
  EXPECT_EQ(last_op<LfoOp>(g).rate, 5);
  run("c:normalize()");
  EXPECT_EQ(last_op<NormalizeOp>(g).peak, 1);
  run("c:reverb()");
  EXPECT_EQ(last_op<ReverbOp>(g).size, 0.5);
  EXPECT_EQ(last_op<ReverbOp>(g).damp, 0.5);
  EXPECT_EQ(last_op<ReverbOp>(g).mix, 0.25);
  run("c:reverb({damp = 0, mix = 1})");
  EXPECT_EQ(last_op<ReverbOp>(g).size, 0.5);
  EXPECT_EQ(last_op<ReverbOp>(g).damp, 0);
  run("c:delay(0.2, 0.5, 0.3)");
  EXPECT_EQ(last_op<DelayOp>(g).feedback, 0.5);
  run("c:fade_in(0.1) c:fade_out(-2) c:gain(-3) c:clamp() c:lowpass(800) c:drive(2)");
  {
    const auto& ops = global_clip(g, "c")->ops();
    ASSERT_EQ(ops.size(), 6u);
    EXPECT_EQ(std::get<FadeInOp>(ops[0]).seconds, 0.1);
    EXPECT_EQ(std::get<FadeOutOp>(ops[1]).seconds, -2);
    EXPECT_EQ(std::get<GainOp>(ops[2]).factor, -3);
    EXPECT_TRUE(std::holds_alternative<ClampOp>(ops[3]));
    EXPECT_EQ(std::get<LowpassOp>(ops[4]).cutoff, 800);
    EXPECT_EQ(std::get<DriveOp>(ops[5]).amount, 2);
  }
}

TEST(ClipMethods, PanAndSliceMakeNewClips) {
  DrivenGame g(kClipGame);
  ASSERT_EQ(g.eval("c = quarlo.synth.new(1, 22050) c:tone(440) p = c:pan(0) s = c:slice(0.25, 0.75) e = c:slice(0.5, 5)"),
            "ok:");
  Clip* c = global_clip(g, "c");
  EXPECT_TRUE(c->ops().empty());  // rendered by the derivations
  Clip* p = global_clip(g, "p");
  EXPECT_EQ(p->channels(), 2);
  EXPECT_EQ(p->sample_rate(), 22050u);
  EXPECT_EQ(p->base().frames(), 22050);
  ASSERT_EQ(p->ops().size(), 1u);
  EXPECT_EQ(std::get<MixOp>(p->ops()[0]).pan, 0.0);
  EXPECT_EQ(std::get<MixOp>(p->ops()[0]).source, c->base_ref());
  EXPECT_EQ(g.eval("return s:seconds(), s:channels(), e:seconds()"), "ok: 0.5, 1, 0.5");
  Clip* s = global_clip(g, "s");
  EXPECT_EQ(std::get<MixOp>(s->ops()[0]).at, -5513.0 / 22050);  // 0.25 x 22050 = 5512.5, halves away from zero
  const WaveBuffer& whole = *c->render();
  const WaveBuffer& part = *s->render();
  auto [start, end] = whole.frame_range(0.25, 0.75);
  ASSERT_EQ(part.frames(), end - start);
  for (int64_t i = 0; i < part.frames(); ++i) ASSERT_EQ(part.samples[i], whole.samples[start + i]) << i;
}

TEST(ClipMethods, RefusalsRecordNothing) {
  DrivenGame g(kClipGame);
  ASSERT_EQ(g.eval("c = quarlo.synth.new(1) c:tone(100) other = quarlo.synth.new(1) slow = quarlo.synth.new(1, 22050) "
                   "stereo = quarlo.synth.new(1, {channels = 2}) s = quarlo.synth.new(1, {channels = 2}) "
                   "hostile = setmetatable({}, {__index = function() error('boom') end})"),
            "ok:");
  const struct {
    const char* code;
    const char* error;  // after "error: main.tl:1: quarlo.Clip:"
  } refused[] = {
      {"c:tone(-1)", "tone: argument 1 (freq) expected a frequency >= 0 Hz, got -1"},
      {"c:tone(1/0)", "tone: argument 1 (freq) expected a frequency >= 0 Hz, got inf"},
      {"c:tone()", "tone: argument 1 (freq) expected number, got nil"},
      {"c:tone(440, 5)", "tone: argument 2 (opts) expected table, got number"},
      {"c:tone(440, {wave = 'Sine'})",
       "tone: argument 2 (opts) field wave expected \"sine\", \"square\", \"saw\", \"triangle\" or \"pulse\", got \"Sine\""},
      {"c:tone(440, {wave = 1})", "tone: argument 2 (opts) field wave expected string, got number"},
      {"c:tone(440, {from = 'a'})", "tone: argument 2 (opts) field from expected number, got string"},
      {"c:tone(440, {loop = 1})", "tone: argument 2 (opts) field loop expected boolean, got number"},
      // The patch fields, with their paths.
      {"c:tone(440, {wave = 'square', width = 0.3})",
       "tone: argument 2 (opts) field width sets a pulse's width; give wave = \"pulse\""},
      {"c:tone(440, {wave = 'pulse', width = 0})",
       "tone: argument 2 (opts) field width expected a number between 0 and 1 (exclusive), got 0"},
      {"c:tone(440, {wave = 'pulse', width = 1})",
       "tone: argument 2 (opts) field width expected a number between 0 and 1 (exclusive), got 1"},
      {"c:tone(440, {aliased = 'yes'})", "tone: argument 2 (opts) field aliased expected boolean, got string"},
      {"c:tone(440, {env = {attack = -1}})", "tone: argument 2 (opts) field env.attack expected a number >= 0, got -1"},
      {"c:tone(440, {env = {attack = math.huge}})",
       "tone: argument 2 (opts) field env.attack expected a number >= 0, got inf"},
      {"c:tone(440, {env = {curve = 'Exp'}})",
       "tone: argument 2 (opts) field env.curve expected \"linear\", \"lin\" or \"exp\", got \"Exp\""},
      {"c:tone(440, {env = {curve = 'exp', attack = -1, sustain = 2}})",
       "tone: argument 2 (opts) field env.attack expected a number >= 0, got -1"},
      {"c:tone(440, {env = 3})", "tone: argument 2 (opts) field env expected table, got number"},
      {"c:tone(440, {env = {decay = 0.1, sustain = 1.01}})",
       "tone: argument 2 (opts) field env.sustain expected 0..1, got 1.01"},
      {"c:tone(440, {fm = {}})", "tone: argument 2 (opts) field fm.ratio expected a number > 0, got nil"},
      {"c:tone(440, {fm = {ratio = 2}})", "tone: argument 2 (opts) field fm.index expected a number >= 0, got nil"},
      {"c:tone(440, {fm = {ratio = 2, index = 1, env = {sustain = 1.5}}})",
       "tone: argument 2 (opts) field fm.env.sustain expected 0..1, got 1.5"},
      {"c:tone(440, {fm = hostile})", "tone: argument 2 (opts) field fm.ratio expected a number > 0, got nil"},
      {"c:tone(440, {partials = {}})",
       "tone: argument 2 (opts) field partials expected at least one {ratio, gain}, got none"},
      {"c:tone(440, {partials = {{2}}})", "tone: argument 2 (opts) field partials[1] expected {ratio > 0, gain}"},
      {"c:tone(440, {partials = {{1, 1}, {0, 1}}})", "tone: argument 2 (opts) field partials[2] expected {ratio > 0, gain}"},
      {"c:tone(440, {partials = {3}})", "tone: argument 2 (opts) field partials[1] expected {ratio, gain}, got number"},
      {"c:tone(440, {fm = {ratio = 1, index = 1}, partials = {{1, 0/0}}})",
       "tone: argument 2 (opts) field partials[1] expected {ratio > 0, gain}"},
      {"c:sweep(880, 220, nil, nil, nil, 'buzz')",
       "sweep: argument 6 (wave) expected \"sine\", \"square\", \"saw\", \"triangle\" or \"pulse\", got \"buzz\""},
      {"c:sweep(880, -1)", "sweep: argument 2 (f1) expected a frequency >= 0 Hz, got -1"},
      {"c:sweep(880, 220, 'a')", "sweep: argument 3 (from) expected number, got string"},
      {"c:sweep(880, 220, 0, 1, 1, 'sine', {width = 0.5})",
       "sweep: argument 7 (opts) field width sets a pulse's width; give wave = \"pulse\""},
      {"c:noise({seed = 'x'})", "noise: argument 1 (opts) field seed expected number, got string"},
      {"c:noise({env = {release = -2}})", "noise: argument 1 (opts) field env.release expected a number >= 0, got -2"},
      {"c:envelope(-0.1, 0, 1, 0)", "envelope: argument 1 (attack) expected a number >= 0, got -0.1"},
      {"c:envelope(0, -1, 1, 0)", "envelope: argument 2 (decay) expected a number >= 0, got -1"},
      {"c:envelope(0, 0, 1)", "envelope: argument 4 (release) expected number, got nil"},
      {"c:envelope(0, 0, 1, 0, nil, nil, {curve = 'log'})",
       "envelope: argument 7 (opts) field curve expected \"linear\", \"lin\" or \"exp\", got \"log\""},
      {"c:envelope(0, 0, 1, 0, {curve = 2})", "envelope: argument 5 (opts) field curve expected string, got number"},
      {"c:fade_in('x')", "fade_in: argument 1 (seconds) expected number, got string"},
      {"c:mix(c)", "mix: argument 1 (other) expected another Clip, got the clip itself"},
      {"c:mix(slow)", "mix: argument 1 (other) expected a Clip at 44100 Hz, got 22050 Hz"},
      {"c:mix(stereo)", "mix: argument 1 (other) expected a mono Clip (this one is mono), got a stereo one"},
      {"c:mix(other, 0, 1, {pan = 0.5})",
       "mix: argument 4 (opts) field pan places a mono Clip in a stereo one, got a pan here"},
      {"s:mix(stereo, 0, 1, {pan = 0.5})",
       "mix: argument 4 (opts) field pan places a mono Clip in a stereo one, got a pan here"},
      {"s:mix(other, 0, 1, {pan = 2})", "mix: argument 4 (opts) field pan expected -1..1, got 2"},
      {"c:mix(other, 0, 1, {wrap = 1})", "mix: argument 4 (opts) field wrap expected boolean, got number"},
      {"c:mix(other, 0/0)", "mix: argument 2 (at) expected a finite number, got NaN"},
      {"c:mix(quarlo.assets.white)", "mix: argument 1 (other) expected Clip, got userdata"},
      {"c:mix(5)", "mix: argument 1 (other) expected Clip, got number"},
      {"c:pan(1.5)", "pan: argument 1 (p) expected -1..1, got 1.5"},
      {"c:pan(0/0)", "pan: argument 1 (p) expected -1..1, got NaN"},
      {"stereo:pan(0)", "pan: argument 1 (p) pans a mono Clip, this one is stereo"},
      {"c:slice(0.5, 0.5)", "slice: argument 2 (to) expected a range inside the clip's 1 s with to > from, got 0.5..0.5"},
      {"c:slice(0.75, 0.25)", "slice: argument 2 (to) expected a range inside the clip's 1 s with to > from, got 0.75..0.25"},
      {"c:slice(2, 3)", "slice: argument 2 (to) expected a range inside the clip's 1 s with to > from, got 2..3"},
      {"c:shift(1/0)", "shift: argument 1 (seconds) expected a finite number, got inf"},
      {"c:lfo(5, 1.5)", "lfo: argument 2 (depth) expected 0..1, got 1.5"},
      {"c:lfo(-5, 0.5)", "lfo: argument 1 (rate_hz) expected a frequency >= 0 Hz, got -5"},
      {"c:lfo(5, 0.5, {loop = 'yes'})", "lfo: argument 3 (opts) field loop expected boolean, got string"},
      {"c:lowpass(0)", "lowpass: argument 1 (cutoff_hz) expected a frequency > 0 Hz, got 0"},
      {"c:delay(0.2, 1, 0.3)", "delay: argument 2 (feedback) expected 0 <= feedback < 1, got 1"},
      {"c:delay(0, 0.5, 0.3)", "delay: argument 1 (seconds) expected a number > 0, got 0"},
      {"c:delay(0.2, 0.5, -1)", "delay: argument 3 (mix) expected a number >= 0, got -1"},
      {"c:filter()", "filter: argument 1 (opts) expected table, got nil"},
      {"c:filter({})", "filter: argument 1 (opts) field cutoff expected a frequency > 0 Hz, got nil"},
      {"c:filter(hostile)", "filter: argument 1 (opts) field cutoff expected a frequency > 0 Hz, got nil"},
      {"c:filter({mode = 3, cutoff = 100})", "filter: argument 1 (opts) field mode expected string, got number"},
      {"c:filter({mode = 'notch', cutoff = 100})",
       "filter: argument 1 (opts) field mode expected \"lowpass\", \"highpass\" or \"bandpass\", got \"notch\""},
      {"c:filter({cutoff = 100, resonance = 0})", "filter: argument 1 (opts) field resonance expected a Q > 0, got 0"},
      {"c:filter({cutoff = 100, cutoff_env = {decay = 0.2}})",
       "filter: argument 1 (opts) field cutoff_env.octaves expected a number of octaves, got nil"},
      {"c:filter({cutoff = 100, cutoff_env = {octaves = 1, sustain = -1}})",
       "filter: argument 1 (opts) field cutoff_env.sustain expected 0..1, got -1"},
      {"c:filter({cutoff = 100, cutoff_lfo = {rate = 2}})",
       "filter: argument 1 (opts) field cutoff_lfo.octaves expected a number of octaves >= 0, got nil"},
      {"c:filter({cutoff = 100, cutoff_lfo = {rate = 0, octaves = 1}})",
       "filter: argument 1 (opts) field cutoff_lfo.rate expected a frequency > 0 Hz, got 0"},
      {"c:reverb({size = 1.5})", "reverb: argument 1 (opts) field size expected 0..1, got 1.5"},
      {"c:reverb({mix = 0/0})", "reverb: argument 1 (opts) field mix expected 0..1, got NaN"},
      {"c:drive(0)", "drive: argument 1 (amount) expected a number > 0, got 0"},
      {"c:normalize(0)", "normalize: argument 1 (peak) expected a number > 0, got 0"},
      {"c:gain()", "gain: argument 1 (g) expected number, got nil"},
  };
  const uint64_t hash = global_clip(g, "c")->recipe_hash();
  for (const auto& r : refused) {
    EXPECT_EQ(g.eval(r.code), std::string("error: main.tl:1: quarlo.Clip:") + r.error);
    EXPECT_EQ(global_clip(g, "c")->ops().size(), 1u) << r.code;
    EXPECT_EQ(global_clip(g, "c")->recipe_hash(), hash) << r.code;
  }
  EXPECT_EQ(global_clip(g, "other")->ops().size(), 0u);
  EXPECT_EQ(global_clip(g, "s")->ops().size(), 0u);
}

TEST(PatchFields, AcceptedFieldsAndTheirDefaults) {
  DrivenGame g(kClipGame);
  auto patch = [&](const std::string& opts) -> const VoicePatch& {
    EXPECT_EQ(g.eval("c = quarlo.synth.new(1) c:tone(440, " + opts + ")"), "ok:") << opts;
    return *last_op<VoiceOp>(g).patch;
  };
  EXPECT_EQ(patch("{wave = 'pulse', width = 0.3}").width, 0.3);
  EXPECT_EQ(patch("{partials = {{1, 1}, {2, -0.5}, {3, 0.25}, nil, {9, 9}}}").partials,
            (std::vector<std::pair<double, double>>{{1, 1}, {2, -0.5}, {3, 0.25}}));
  {
    const VoicePatch& p = patch("{env = {attack = 1, curve = 'exp'}}");
    ASSERT_TRUE(p.env);
    EXPECT_EQ(p.env->attack, 1.0);
    EXPECT_EQ(p.env->decay, 0);
    EXPECT_EQ(p.env->sustain, 1);
    EXPECT_EQ(p.env->curve, EnvelopeCurve::exp);
  }
  {
    const VoicePatch& p = patch("{fm = {ratio = 2, index = 3, env = {decay = 0.5, sustain = 0}}}");
    ASSERT_TRUE(p.fm);
    EXPECT_EQ(p.fm->ratio, 2);
    EXPECT_EQ(p.fm->index, 3);
    ASSERT_TRUE(p.fm->env);
    EXPECT_EQ(p.fm->env->sustain, 0);
  }
  // Lookups go through __index; a failing one counts as nil.
  EXPECT_EQ(patch("setmetatable({}, {__index = {wave = 'saw', aliased = true}})").aliased, true);
  EXPECT_EQ(patch("setmetatable({}, {__index = function() error('boom') end})").partials.size(), 1u);

  auto filter = [&](const std::string& opts) -> const FilterOpts& {
    EXPECT_EQ(g.eval("c = quarlo.synth.new(1) c:filter(" + opts + ")"), "ok:") << opts;
    return last_op<FilterOp>(g).opts;
  };
  {
    const FilterOpts& f = filter("{cutoff = 500}");
    EXPECT_EQ(f.mode, FilterMode::lowpass);
    EXPECT_EQ(f.resonance, 0.7071067811865476);
    EXPECT_FALSE(f.cutoff_env || f.cutoff_lfo);
  }
  {
    const FilterOpts& f = filter("{mode = 'bandpass', cutoff = 500, resonance = 4, cutoff_env = {octaves = -2}, "
                                 "cutoff_lfo = {rate = 3, octaves = 0.5}}");
    EXPECT_EQ(f.mode, FilterMode::bandpass);
    EXPECT_EQ(f.resonance, 4);
    ASSERT_TRUE(f.cutoff_env);
    EXPECT_EQ(f.cutoff_env->octaves, -2);
    EXPECT_EQ(f.cutoff_env->env.sustain, 1);
    ASSERT_TRUE(f.cutoff_lfo);
    EXPECT_EQ(f.cutoff_lfo->rate, 3);
  }
  EXPECT_EQ(filter("setmetatable({}, {__index = {cutoff = 250, mode = 'highpass'}})").mode, FilterMode::highpass);
}

}  // namespace
}  // namespace quarlo::script
