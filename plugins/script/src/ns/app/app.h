// app.h: the quarlo.app namespace (env, config, quit) and quarlo.log (info, warn, error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_app_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);
void register_log_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// The variable that holds the network's connect-token key: [net] key_env of the game's quarlo.toml
// (default QUARLO_NET_TOKEN_KEY), or its QUARLO_NET_KEY_ENV override. quarlo.app.env never reads it.
std::string net_key_env_name(const ScriptState& state);

// "1 problem", "0 problems", "3 problems".
std::string plural_count(uint64_t count, std::string_view noun);

}  // namespace quarlo::script
