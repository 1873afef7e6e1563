// movers.cpp: the Map methods that change the map: plane movers, their update, and sector light. The
// changed sectors reach the renderer before update and set_light return.
#include <lua.hpp>

#include <cmath>

#include <fmt/format.h>

#include "ns/map/body.h"
#include "ns/map/map_object.h"
#include "ns/map/mesh_sync.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/core/utf8.h"
#include "quarlo/sector/map.h"

namespace quarlo::script {
namespace {

void sync_mesh(MapObject& map) {
  if (map.state) mesh_sync::sync(*map.state, map.id, *map.map);
}

ArgResult<sector::Plane> arg_plane(const CallArgs& args, int n, std::string_view name) {
  lua_State* L = args.lua();
  int at = args.index(n);
  std::string got;
  if (at != 0 && lua_type(L, at) == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, at, &len);
    std::string text = utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(s), len));
    if (text == "floor") return sector::Plane::Floor;
    if (text == "ceiling") return sector::Plane::Ceiling;
    got = quoted_name(text);
  } else {
    got = at ? lua_type_name(L, at) : "nil";
  }
  return err(arg_error(args, n, name, fmt::format("expected \"floor\" or \"ceiling\", got {}", got)));
}

ArgResult<int> move_plane(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:move_plane");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto s = check_sector_arg(**self, args, 1, "sector");
  if (!s) return err(s.error());
  auto plane = arg_plane(args, 2, "which");
  if (!plane) return err(plane.error());
  auto target = arg_number(args, 3, "target");
  if (!target) return err(target.error());
  if (!std::isfinite(*target))
    return err(arg_error(args, 3, "target", fmt::format("expected a height, got {}", float_text(*target))));
  auto speed = arg_number(args, 4, "speed");
  if (!speed) return err(speed.error());
  if (!(*speed >= 0))
    return err(arg_error(args, 4, "speed", fmt::format("expected m/s >= 0, got {}", float_text(*speed))));
  (*self)->map->move_plane(*s, *plane, *target, *speed);
  return 0;
}

ArgResult<int> set_light(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:set_light");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto s = check_sector_arg(**self, args, 1, "sector");
  if (!s) return err(s.error());
  auto level = arg_number(args, 2, "level");
  if (!level) return err(level.error());
  if (!(*level >= 0 && *level <= 1))
    return err(arg_error(args, 2, "level", fmt::format("expected 0..1, got {}", float_text(*level))));
  (*self)->map->set_light(*s, static_cast<float>(*level));
  sync_mesh(**self);
  return 0;
}

ArgResult<int> update(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:update");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto dt = arg_number(args, 1, "dt");
  if (!dt) return err(dt.error());
  if (!(*dt >= 0 && std::isfinite(*dt)))
    return err(arg_error(args, 1, "dt", fmt::format("expected seconds >= 0, got {}", float_text(*dt))));
  auto list = arg_opt_table(args, 2, "bodies");
  if (!list) return err(list.error());
  std::vector<sector::Body> bodies;
  if (*list) {
    size_t count = (*self)->map->sector_count();
    for (lua_Integer i = 1;; ++i) {
      int type = lua_rawgeti(L, **list, i);
      if (type == LUA_TNIL) {
        lua_pop(L, 1);
        break;
      }
      if (type != LUA_TTABLE) {
        lua_pop(L, 1);
        return err(arg_error(args, 2, "bodies", fmt::format("item {} expected Body", i)));
      }
      auto body = read_body(L, -1, count);
      lua_pop(L, 1);
      if (!body) return err(arg_error(args, 2, "bodies", fmt::format("item {} {}", i, body.error())));
      bodies.push_back(*body);
    }
  }
  std::vector<size_t> stopped = (*self)->map->update(bodies, *dt);
  sync_mesh(**self);
  lua_createtable(L, static_cast<int>(stopped.size()), 0);
  lua_Integer at = 1;
  for (size_t s : stopped) {
    lua_pushinteger(L, static_cast<lua_Integer>(s + 1));
    lua_rawseti(L, -2, at++);
  }
  return 1;
}

}  // namespace

void add_mover_methods(lua_State* L, int methods) {
  static constexpr luaL_Reg kMethods[] = {
      {"move_plane", lua_entry<move_plane>}, {"set_light", lua_entry<set_light>}, {"update", lua_entry<update>},
      {nullptr, nullptr}};
  lua_pushvalue(L, methods);
  luaL_setfuncs(L, kMethods, 0);
  lua_pop(L, 1);
}

}  // namespace quarlo::script
