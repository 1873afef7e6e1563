// problems.h: the map check's problems as the Lua tables a game sees, and the text of a failed build.
#pragma once

#include <span>
#include <string>

#include "quarlo/sector/problem.h"

struct lua_State;

namespace quarlo::script {

// Pushes {severity, sector, edge, x, y, message}; sector and edge 1-based, 0 for none.
void push_problem(lua_State* L, const sector::Problem& p);
// Pushes a sequence of problem tables in list order.
void push_problems(lua_State* L, std::span<const sector::Problem> problems);

// "failed the map check (1 error, 2 warnings):" and each problem's text on its own line after two spaces.
std::string map_build_failure(std::span<const sector::Problem> problems);

}  // namespace quarlo::script
