// tone_fields.h: what quarlo.synth reads tones from: envelope curve names and the fields a tone starts
// from before its options apply.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quarlo::script {

// "linear"/"lin" 0, "exp" 1, anything else 2 (not a curve name); exact, case-sensitive.
uint8_t curve_from_name(std::string_view name);

// The fields a synthesiser tone starts from before its options apply.
struct ToneFields {
  std::vector<std::pair<double, double>> partials{{1.0, 1.0}};  // (frequency ratio, gain)
  double width = 0.5;       // the waveform's `width` option
  uint8_t waveform = 0;     // waveform code
  bool aliased = false;
  bool has_env = false;     // `env` settings given
  bool has_fm = false;      // `fm` settings given
  bool final_flag = false;
};
ToneFields default_voice_fields(uint8_t waveform);

}  // namespace quarlo::script
