// mesh_draw_opts.cpp: reading order x, y, z, then scale, yaw, pitch, roll, light, materials, view; the
// first failure is the error. Every value is copied out of Lua before a metamethod can run again.
#include "ns/draw3d/mesh_draw_opts.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <string>

#include "ns/mesh/join.h"

namespace quarlo::script {
namespace {

constexpr const char* kOpts = "opts";

ArgResult<std::vector<Material>> read_materials(const CallArgs& args, int n, int table) {
  lua_State* L = args.lua();
  std::vector<Material> out;
  const int type = lua_getfield(L, table, "materials");
  const int list = lua_gettop(L);
  if (type == LUA_TNIL) {
    lua_pop(L, 1);
    return out;
  }
  if (type != LUA_TTABLE) {
    std::string got(lua_type_name(L, list));
    lua_pop(L, 1);
    return err(arg_error(args, n, kOpts, fmt::format("field materials expected {{Material}}, got {}", got)));
  }
  for (lua_Integer i = 1;; ++i) {
    if (lua_geti(L, list, i) == LUA_TNIL) break;
    Result<Material, std::string_view> m = read_material_or_texture(L, -1);
    if (!m) {
      std::string got(m.error());
      lua_settop(L, list - 1);
      return err(arg_error(args, n, kOpts,
                           fmt::format("field materials item {} expected Material or Texture, got {}", i, got)));
    }
    out.push_back(*m);
    lua_pop(L, 1);
  }
  lua_settop(L, list - 1);
  return out;
}

ArgResult<bool> read_view(const CallArgs& args, int n, int table) {
  lua_State* L = args.lua();
  const int type = lua_getfield(L, table, "view");
  const bool view = lua_toboolean(L, -1);
  std::string got(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (type == LUA_TNIL || type == LUA_TBOOLEAN) return view;
  return err(arg_error(args, n, kOpts, fmt::format("field view expected boolean, got {}", got)));
}

}  // namespace

ArgResult<MeshDrawOpts> read_mesh_draw_opts(const CallArgs& args, int n) {
  const char* names[] = {"x", "y", "z"};
  float xyz[3];
  for (int i = 0; i < 3; ++i) {
    auto v = arg_number(args, n + i, names[i]);
    if (!v) return err(v.error());
    xyz[i] = static_cast<float>(*v);
  }
  const int at = n + 3;
  auto table = arg_opt_table(args, at, kOpts);
  if (!table) return err(table.error());
  MeshDrawOpts out;
  out.place.x = xyz[0];
  out.place.y = xyz[1];
  out.place.z = xyz[2];
  if (!*table) return out;  // no table: every field its default
  auto place = read_mesh_placement(args, at, kOpts, **table, std::nullopt, math::Vec3{xyz[0], xyz[1], xyz[2]});
  if (!place) return err(place.error());
  out.place = *place;
  auto light = field_opt_number(args, at, kOpts, **table, "light", 1);
  if (!light) return err(light.error());
  if (!(*light >= 0 && *light <= 1))
    return err(arg_error(args, at, kOpts, fmt::format("field light expected 0..1, got {}", float_text(*light))));
  out.light = static_cast<float>(*light);
  auto materials = read_materials(args, at, **table);
  if (!materials) return err(materials.error());
  out.materials = std::move(*materials);
  auto view = read_view(args, at, **table);
  if (!view) return err(view.error());
  out.view = *view;
  return out;
}

}  // namespace quarlo::script
