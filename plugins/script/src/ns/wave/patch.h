// patch.h: the plain records the wave engine renders from: envelopes, FM, voice patches and filter settings.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::script {

enum class Waveform : uint8_t { sine = 0, square = 1, saw = 2, triangle = 3, pulse = 4 };
enum class EnvelopeCurve : uint8_t { linear = 0, exp = 1 };
enum class FilterMode : uint8_t { lowpass = 0, highpass = 1, bandpass = 2 };

struct Envelope {
  double attack = 0;   // seconds, >= 0
  double decay = 0;    // seconds, >= 0
  double sustain = 1;  // level 0..1
  double release = 0;  // seconds, >= 0
  EnvelopeCurve curve = EnvelopeCurve::linear;
};

struct FmOpts {
  double ratio = 1;                 // modulator frequency over the carrier's, > 0
  double index = 0;                 // radians, >= 0
  std::optional<Envelope> env;      // shapes the index; absent: constant
};

struct VoicePatch {
  Waveform wave = Waveform::sine;
  double width = 0.5;                                          // pulse only, 0 < width < 1
  bool aliased = false;                                        // naive waveform, no edge smoothing
  std::vector<std::pair<double, double>> partials{{1.0, 1.0}};  // (multiple, gain)
  std::optional<Envelope> env;                                 // absent: constant level
  std::optional<FmOpts> fm;
  bool loop = false;                                           // edges wrap round the range's seam
};

struct CutoffEnvelope {
  Envelope env;
  double octaves = 0;  // any sign
};

struct CutoffLfo {
  double rate = 1;     // Hz, > 0
  double octaves = 0;  // >= 0
};

struct FilterOpts {
  FilterMode mode = FilterMode::lowpass;
  double cutoff = 1000;                    // Hz, > 0
  double resonance = 0.7071067811865476;   // Q, > 0
  std::optional<CutoffEnvelope> cutoff_env;
  std::optional<CutoffLfo> cutoff_lfo;
};

// The envelope's level at t seconds into a span of dur seconds (attack, decay, sustain, then the release
// counted back from the span's end).
double envelope_at(const Envelope& env, double t, double dur);

}  // namespace quarlo::script
