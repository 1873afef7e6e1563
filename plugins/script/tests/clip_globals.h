// clip_globals.h: the synthesiser tests' reach into a driven game: the Clip held by a global.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include "driven_game.h"
#include "ns/synth/clip.h"

namespace quarlo::script::testing {

// The clip in the game's global `name`; a test failure (and nullptr) when it holds none.
inline Clip* global_clip(DrivenGame& g, const char* name) {
  lua_getglobal(g.lua(), name);
  Clip* c = value_clip(g.lua(), -1);
  lua_pop(g.lua(), 1);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

}  // namespace quarlo::script::testing
