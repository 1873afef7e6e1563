// problems.cpp: problem tables and the build failure text.
#include "ns/map/problems.h"

#include <lua.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "ns/app/app.h"

namespace quarlo::script {

void push_problem(lua_State* L, const sector::Problem& p) {
  lua_createtable(L, 0, 6);
  lua_pushstring(L, sector::severity_word(p.severity));
  lua_setfield(L, -2, "severity");
  lua_pushinteger(L, p.sector ? static_cast<lua_Integer>(*p.sector + 1) : 0);
  lua_setfield(L, -2, "sector");
  lua_pushinteger(L, p.edge ? static_cast<lua_Integer>(*p.edge + 1) : 0);
  lua_setfield(L, -2, "edge");
  lua_pushnumber(L, p.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, p.y);
  lua_setfield(L, -2, "y");
  lua_pushlstring(L, p.message.data(), p.message.size());
  lua_setfield(L, -2, "message");
}

void push_problems(lua_State* L, std::span<const sector::Problem> problems) {
  lua_createtable(L, static_cast<int>(problems.size()), 0);
  lua_Integer at = 1;
  for (const sector::Problem& p : problems) {
    push_problem(L, p);
    lua_rawseti(L, -2, at++);
  }
}

std::string map_build_failure(std::span<const sector::Problem> problems) {
  auto errors = static_cast<uint64_t>(std::count_if(problems.begin(), problems.end(), [](const sector::Problem& p) { return p.is_error(); }));
  std::string out = fmt::format("failed the map check ({}, {}):", plural_count(errors, "error"),
                                plural_count(problems.size() - errors, "warning"));
  for (const sector::Problem& p : problems) {
    out += "\n  ";
    out += p.text();
  }
  return out;
}

}  // namespace quarlo::script
