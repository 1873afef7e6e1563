// tone_fields.cpp: curve names and tone defaults.
#include "ns/synth/tone_fields.h"

namespace quarlo::script {

uint8_t curve_from_name(std::string_view name) {
  if (name == "linear" || name == "lin") return 0;
  if (name == "exp") return 1;
  return 2;
}

ToneFields default_voice_fields(uint8_t waveform) {
  ToneFields f;
  f.waveform = waveform;
  return f;
}

}  // namespace quarlo::script
