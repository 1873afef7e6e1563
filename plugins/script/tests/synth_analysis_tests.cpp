// quarlo.synth.spectrum and band_db through a Lua game: rendered clips, Sounds made by to_sound under
// the test harness (and only those), the octave bands, and the argument texts in their checking order.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driven_game.h"
#include "script_state.h"
#include "teal_check.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// The chunk keeps quarlo and bands as globals, and the snippets the cases pass to eval store s, c
// and others the same way, so one eval can use what an earlier one on the same DrivenGame left.
// bands joins each band as lo-hi:db, such as 0.0-31.25:-120.0, so one string comparison covers the
// edges, the levels and the number of bands.
const char* kSynthAnalysisGame = R"(
quarlo = require('quarlo')
function bands(s)
  local out = {}
  for _, b in ipairs(s.bands) do out[#out + 1] = b.lo .. '-' .. b.hi .. ':' .. b.db end
  return table.concat(out, ' ')
end
return {}
)";

TEST(SynthSpectrum, SilenceToneAndBands) {
  DrivenGame g(kSynthAnalysisGame);
  // Silence has no total to measure against, so the expected result is 0 for both frequencies and
  // the floor of -120 dB in each band. The edges double from 31.25 Hz, and the last band is cut at
  // half the sample rate: 22050 Hz here, not 32000.
  EXPECT_EQ(g.eval("s = quarlo.synth.spectrum(quarlo.synth.new(1)) return s.peak_hz, s.centroid_hz, bands(s)"),
            "ok: 0.0, 0.0, 0.0-31.25:-120.0 31.25-62.5:-120.0 62.5-125.0:-120.0 125.0-250.0:-120.0 250.0-500.0:-120.0 "
            "500.0-1000.0:-120.0 1000.0-2000.0:-120.0 2000.0-4000.0:-120.0 4000.0-8000.0:-120.0 8000.0-16000.0:-120.0 "
            "16000.0-22050.0:-120.0");
  // At 8000 Hz the range ends at 4000 Hz, which is itself an octave edge (31.25 doubled seven
  // times), so the eighth band is whole and no cut one follows.
  EXPECT_EQ(g.eval("s = quarlo.synth.spectrum(quarlo.synth.new(0.1, 8000)) return #s.bands, s.bands[8].lo, s.bands[8].hi"),
            "ok: 8, 2000.0, 4000.0");
  EXPECT_EQ(g.eval("return quarlo.synth.band_db(quarlo.synth.new(1), 0)"), "ok: -120.0");

  // 468.75 Hz is bin 10 of a 1024-point transform at 48 kHz: the Hann window spreads it over bins 9..11
  // (421.9 .. 515.6 Hz) and nowhere else.
  ASSERT_EQ(g.eval("c = quarlo.synth.new(1, 48000) c:tone(468.75)"), "ok:");
  // Levels are relative to the clip's total. The window gives bins 9, 10 and 11 powers of 1/4, 1
  // and 1/4. Bins 9 and 10 fall in band 5 (250 to 500 Hz): 1.25 of 1.5 is about -0.8 dB. Bin 11
  // falls in band 6: 0.25 of 1.5 is about -7.8 dB. Band 7 gets nothing and stays at the floor.
  EXPECT_EQ(g.eval("s = quarlo.synth.spectrum(c) return s.peak_hz, s.bands[1].db, s.bands[5].db < -0.5, "
                   "s.bands[6].db < -6, s.bands[7].db, #s.bands, s.bands[11].hi"),
            "ok: 468.75, -120.0, true, true, -120.0, 11, 24000.0");
  EXPECT_EQ(g.eval("return quarlo.synth.band_db(c, 0)"), "ok: 0.0");
  // A range wholly above half the rate gives the floor, not an error. The last call shows that
  // hi_hz is exclusive: without the bin at 468.75 only bin 9 counts, about -7.8 dB, while
  // including it would give about -0.8 and fail the < -3 check.
  EXPECT_EQ(g.eval("return quarlo.synth.band_db(c, 30000), quarlo.synth.band_db(c, 0, 400), "
                   "quarlo.synth.band_db(c, 400, 550) > -0.001, quarlo.synth.band_db(c, 0, 468.75) < -3"),
            "ok: -120.0, -120.0, true, true");
  EXPECT_EQ(g.eval("return quarlo.synth.spectrum(c:pan(-1)).peak_hz"), "ok: 468.75");  // the channels summed
  // This tone is added to the clip already in c, so the checks that need the single tone have to
  // come before it. With energy at both frequencies the centroid must lie strictly between them.
  EXPECT_EQ(g.eval("c:tone(5000, {gain = 0.5}) s = quarlo.synth.spectrum(c) return s.centroid_hz > 468.75, "
                   "s.centroid_hz < 5000"),
            "ok: true, true");
}

TEST(SynthSpectrum, ArgumentTextsInTheirOrder) {
  DrivenGame g(kSynthAnalysisGame);
  // No TestState is set in this case, so even c:to_sound() below is refused, with the same text as
  // a Sound loaded from a file.
  ASSERT_EQ(g.eval("c = quarlo.synth.new(0.1) loaded = quarlo.assets.sound('a.wav')"), "ok:");
  const std::string head = "error: main.tl:1: quarlo.synth.";
  // The rows that pass 5 as the sound along with a bad frequency fix the order for band_db: lo_hz,
  // then hi_hz, and the sound last. The 0/0 row matters because comparisons with NaN are false: a
  // check written as hi <= lo would let it through. Equal bounds are refused too, as the range
  // would be empty.
  const struct {
    const char* code;
    const char* error;
  } refused[] = {
      {"spectrum(5)", "spectrum: argument 1 (sound) expected Clip or Sound, got number"},
      {"spectrum()", "spectrum: argument 1 (sound) expected Clip or Sound, got nil"},
      {"spectrum(quarlo.assets.white)",
       "spectrum: argument 1 (sound) expected a Clip, or a Sound from Clip:to_sound under quarlo test, got another Sound"},
      {"spectrum(loaded)",
       "spectrum: argument 1 (sound) expected a Clip, or a Sound from Clip:to_sound under quarlo test, got another Sound"},
      {"spectrum(c:to_sound())",
       "spectrum: argument 1 (sound) expected a Clip, or a Sound from Clip:to_sound under quarlo test, got another Sound"},
      {"band_db(5, -1)", "band_db: argument 2 (lo_hz) expected a frequency >= 0 Hz, got -1"},
      {"band_db(5, 1/0)", "band_db: argument 2 (lo_hz) expected a frequency >= 0 Hz, got inf"},
      {"band_db(c, 'x')", "band_db: argument 2 (lo_hz) expected number, got string"},
      {"band_db(5, 100, 100)", "band_db: argument 3 (hi_hz) expected a frequency > lo_hz (100), got 100"},
      {"band_db(5, 100, 0/0)", "band_db: argument 3 (hi_hz) expected a frequency > lo_hz (100), got NaN"},
      {"band_db(c, 100, 'x')", "band_db: argument 3 (hi_hz) expected number, got string"},
      {"band_db(5, 100)", "band_db: argument 1 (sound) expected Clip or Sound, got number"},
  };
  for (const auto& r : refused) EXPECT_EQ(g.eval(std::string("quarlo.synth.") + r.code), head + r.error);
}

TEST(SynthSpectrum, SoundsFromToSoundUnderTheHarness) {
  DrivenGame g(kSynthAnalysisGame);
  // With a TestState in place before to_sound runs, the resulting Sound can be analysed; the case
  // above shows the refusal without one.
  g.state().test = std::make_shared<TestState>();
  ASSERT_EQ(g.eval("c = quarlo.synth.new(0.5, 48000) c:tone(468.75, {gain = 0.5}) c:tone(3000, {gain = 0.25}) s = c:to_sound()"),
            "ok:");
  // The Sound is compared with its clip within small tolerances, not for equality. From 2000 Hz up
  // only the quieter tone counts: gains of 0.5 and 0.25 give powers of 4 to 1, so both levels
  // should be near -7 dB.
  EXPECT_EQ(g.eval("a = quarlo.synth.spectrum(s) b = quarlo.synth.spectrum(c) "
                   "return a.peak_hz, math.abs(a.centroid_hz - b.centroid_hz) < 1, "
                   "math.abs(quarlo.synth.band_db(s, 2000) - quarlo.synth.band_db(c, 2000)) < 0.01"),
            "ok: 468.75, true, true");
  // The harness does not open spectrum to every Sound: one loaded from a file is still refused.
  EXPECT_EQ(g.eval("return quarlo.synth.spectrum(quarlo.assets.sound('a.wav'))"),
            "error: main.tl:1: quarlo.synth.spectrum: argument 1 (sound) expected a Clip, or a Sound from Clip:to_sound "
            "under quarlo test, got another Sound");
}

TEST(SynthDeclarations, ATealGameUsingEveryCallChecksClean) {
  testing::GameDir dir;
  // The annotated locals pin the declared result types, and calls repeated with fewer arguments,
  // such as noise() and reverb(), pin which ones are optional. A new synth call or option should
  // be added here, or its declaration goes unchecked by this case.
  const char* game = R"(local quarlo = require("quarlo")
local synth = quarlo.synth
local c: quarlo.Clip = synth.new(1)
local stereo: quarlo.Clip = synth.new(2, {channels = 2, sample_rate = 48000})
local low: quarlo.Clip = synth.new(0.5, 22050)
local env: quarlo.Envelope = {attack = 0.01, decay = 0.1, sustain = 0.5, release = 0.2, curve = "exp"}
c:tone(440, {wave = "pulse", width = 0.3, from = 0, to = 0.5, gain = 0.5, loop = true, aliased = false, env = env,
  fm = {ratio = 2, index = 3, env = env}, partials = {{1, 1}, {2, -0.5}}})
c:tone(220)
c:sweep(880, 220, 0, 0.3, 0.5, "saw", {env = env})
c:sweep(100, 200)
c:noise({from = 0, to = 1, gain = 0.1, seed = 7, env = env})
c:noise()
c:envelope(0.01, 0.1, 0.5, 0.2)
c:envelope(0.01, 0.1, 0.5, 0.2, 0, 1, {curve = "lin"})
c:envelope(0.01, 0.1, 0.5, 0.2, {curve = "exp"})
c:fade_in(0.1)
c:fade_out(0.2)
local other: quarlo.Clip = synth.new(1)
c:mix(other, 0.5, 0.8, {wrap = true})
stereo:mix(other, 0, 1, {pan = -0.5})
local panned: quarlo.Clip = other:pan(0.25)
local part: quarlo.Clip = c:slice(0.25, 0.75)
c:shift(-0.1)
c:gain(0.5)
c:clamp()
c:lfo(5, 0.5, {loop = true})
c:lowpass(800)
c:delay(0.2, 0.4, 0.3)
c:filter({mode = "bandpass", cutoff = 500, resonance = 2, cutoff_env = {octaves = 2, attack = 0.01, decay = 0.2},
  cutoff_lfo = {rate = 3, octaves = 0.5}})
c:reverb({size = 0.5, damp = 0.5, mix = 0.25})
c:reverb()
c:drive(2)
c:normalize()
c:normalize(0.9)
local secs: number = c:seconds() + low:seconds()
local channels: integer = stereo:channels()
local s: quarlo.Sound = c:to_sound()
local spec: quarlo.Spectrum = synth.spectrum(c)
local band: quarlo.SpectrumBand = spec.bands[1]
local db: number = synth.band_db(c, 100, 1000) + synth.band_db(s, 0)
print(secs, channels, spec.peak_hz, spec.centroid_hz, band.lo, band.hi, band.db, db, panned, part)
)";
  EXPECT_EQ(testing::check_teal_main(dir, game), std::vector<std::string>{});
  // The last row is the check-time counterpart of the spectrum(quarlo.assets.white) refusal tested
  // above at run time.
  const testing::MisuseCase cases[] = {
      {"a string for a frequency", "quarlo.synth.new(1):tone('A4')"},
      {"an unknown tone option", "quarlo.synth.new(1):tone(440, {shape = 'saw'})"},
      {"a filter without its table", "quarlo.synth.new(1):filter()"},
      {"a number for a clip", "quarlo.synth.new(1):mix(5)"},
      {"a Texture for a clip", "quarlo.synth.spectrum(quarlo.assets.white)"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
