// synth.cpp: builds the quarlo.synth table in its registration order.
#include "ns/synth/synth.h"

#include <lua.hpp>

#include "ns/synth/analysis.h"
#include "ns/synth/clip.h"
#include "ns/synth/music.h"

namespace quarlo::script {

void register_synth_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  quarlo_index = lua_absindex(L, quarlo_index);
  lua_newtable(L);
  int table = lua_gettop(L);
  register_synth_new(L, table);
  register_synth_music(L, table);
  register_synth_analysis(L, table);
  lua_setfield(L, quarlo_index, field);
}

}  // namespace quarlo::script
