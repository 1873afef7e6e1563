// model.h: the quarlo.model namespace: glTF characters loaded from the game into Model userdata.
#pragma once

#include <string_view>

#include "binding.h"
#include "ns/model/model_data.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_model_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// The Model at a stack index; null for any other value.
Model* to_model(lua_State* L, int index);
ArgResult<Model*> arg_model(const CallArgs& args, int n, std::string_view name);

}  // namespace quarlo::script
