// script_stdlib.h: the script standard library (quarlo.math, array, vec2, string, async, format, texgen and class),
// compiled once per process and installed as the last step of every game state.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "embedded_files.h"
#include "quarlo/core/result.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// One Teal module of the library compiled to Lua: its name ("math") and its Lua text.
struct StdlibModule {
  std::string name;
  std::string lua;
};

// Compiles the library's Teal modules of `sources` in installation order; the error is the first
// failing module's diagnostics, one per line.
[[nodiscard]] Result<std::vector<StdlibModule>> compile_stdlib(std::span<const EmbeddedFile> sources);
// compile_stdlib of the embedded sources, done on the first call and kept (a failure too).
const Result<std::vector<StdlibModule>>& compiled_stdlib();

// Seeds Lua's random generator and quarlo.math with the run seed, runs every module into the quarlo
// table at `quarlo_index`, keeps the async step in the state and the class registry in the Lua
// registry ("quarlo.classes"), out of the game's reach. Raises the first Lua error ("stdlib: {}"
// when the library did not compile).
void install_stdlib(lua_State* L, int quarlo_index, const StateHandle& state);

}  // namespace quarlo::script
