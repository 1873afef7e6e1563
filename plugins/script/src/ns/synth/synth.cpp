// synth.cpp: builds the quarlo.synth table in its registration order.
#include "ns/synth/synth.h"

#include <lua.hpp>

#include "ns/synth/music.h"

namespace quarlo::script {

void register_synth_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  quarlo_index = lua_absindex(L, quarlo_index);
  lua_newtable(L);
  int table = lua_gettop(L);
  // `new` (clips) comes first here once the synthesiser exists.
  register_synth_music(L, table);
  // `spectrum` and `band_db` (sound analysis) follow here once they exist.
  lua_setfield(L, quarlo_index, field);
}

}  // namespace quarlo::script
