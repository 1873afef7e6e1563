// music.h: quarlo.synth's music helpers: note names, scales and chords as equal-tempered frequencies.
#pragma once

#include <optional>
#include <string_view>

struct lua_State;

namespace quarlo::script {

// The MIDI number of a note name such as "A4", "C#3", "Bb2" or "c##-1" (blanks around it allowed).
std::optional<double> parse_note_name(std::string_view text);
// 440 Hz at MIDI 69, twelve equal steps to the octave.
double midi_to_hz(double midi);

// Adds note, scale and chord to the quarlo.synth table at stack index `table`.
void register_synth_music(lua_State* L, int table);

}  // namespace quarlo::script
