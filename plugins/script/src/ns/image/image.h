// image.h: the quarlo.image namespace and the Image userdata; the Image reader other namespaces use.
#pragma once

#include <cstdint>
#include <span>

#include "binding.h"
#include "ns/image/recipe.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_image_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// The recipe of the Image at stack index `index`; null for any other value.
ImageRecipe* value_image(lua_State* L, int index);
// Argument n as an Image; another value is the type error naming "Image".
ArgResult<ImageRecipe*> arg_image(const CallArgs& args, int n, std::string_view name);

}  // namespace quarlo::script
