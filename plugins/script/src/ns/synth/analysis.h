// analysis.h: quarlo.synth.spectrum and band_db over a Clip or a Sound that Clip:to_sound made under
// the test harness, whose 16-bit samples are kept for them in the registry table "quarlo.synth.sounds".
#pragma once

#include <cstdint>

#include "ns/synth/recipe.h"

struct lua_State;

namespace quarlo::script {

// Sets the registry table's entry for the Sound value at `sound` to its samples (creating the table on
// first use).
void store_sound_pcm(lua_State* L, int sound, SharedPcm bytes, uint32_t rate, uint16_t channels);

// Adds spectrum and band_db to the quarlo.synth table at stack index `table`.
void register_synth_analysis(lua_State* L, int table);

}  // namespace quarlo::script
