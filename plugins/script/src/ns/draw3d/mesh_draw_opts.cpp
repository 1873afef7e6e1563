// mesh_draw_opts.cpp: reading order x, y, z, then scale, yaw, pitch, roll, light, materials, view; the
// first failure is the error. Every value is copied out of Lua before a metamethod can run again.
// Plain tables of good values, what a game passes every frame, are read raw through the closure's
// names; anything else is read again the checked way, which makes every message.
#include "ns/draw3d/mesh_draw_opts.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "ns/assets/assets.h"
#include "ns/mesh/join.h"

namespace quarlo::script {
namespace {

constexpr std::string_view kOpts = "opts";

ArgResult<void> read_materials(const CallArgs& args, int n, int table, DrawMaterials& out) {
  lua_State* L = args.lua();
  out.clear();
  const int type = lua_getfield(L, table, "materials");
  const int list = lua_gettop(L);
  if (type == LUA_TNIL) {
    lua_pop(L, 1);
    return {};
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
  return {};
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

// The table's fields read the way every failure's message is made: x, y and z from the arguments are
// in `out` already.
ArgResult<void> read_checked_opts(const CallArgs& args, int at, int table, MeshDrawOpts& out) {
  const render::Place& p = out.place;
  auto place = read_mesh_placement(args, at, kOpts, table, std::nullopt, math::Vec3{p.x, p.y, p.z});
  if (!place) return err(place.error());
  out.place = *place;
  auto light = field_opt_number(args, at, kOpts, table, "light", 1);
  if (!light) return err(light.error());
  if (!(*light >= 0 && *light <= 1))
    return err(arg_error(args, at, kOpts, fmt::format("field light expected 0..1, got {}", float_text(*light))));
  out.light = static_cast<float>(*light);
  auto materials = read_materials(args, at, table, out.materials);
  if (!materials) return err(materials.error());
  auto view = read_view(args, at, table);
  if (!view) return err(view.error());
  out.view = *view;
  return {};
}

// Whether the metatable at the stack top is the one upvalue `slot` caches.
bool cached_is(lua_State* L, int slot) { return lua_rawequal(L, -1, lua_upvalueindex(slot)); }

// Fills an empty cache from the registry (a registered metatable never changes); whether it holds the
// type's metatable now. Without one no value of the type was ever made.
bool fill_cache(lua_State* L, int slot, const UserdataType& type) {
  const int cached = lua_upvalueindex(slot);
  if (lua_type(L, cached) == LUA_TTABLE) return true;
  if (luaL_getmetatable(L, type.key) != LUA_TTABLE) {
    lua_pop(L, 1);
    return false;
  }
  lua_replace(L, cached);
  return true;
}

bool is_metatable_of(lua_State* L, int slot, const UserdataType& type) {
  return cached_is(L, slot) || (fill_cache(L, slot, type) && cached_is(L, slot));
}

// The item at the stack top as a Material, or a Texture as its default material, read without any
// message; it leaves the item's metatable pushed. The registry is asked only when no cached metatable
// matches, so a game drawing only Textures never looks Material up.
bool plain_material(lua_State* L, Material& out) {
  const void* block = lua_touserdata(L, -1);
  if (!block || !lua_getmetatable(L, -1)) return false;
  bool material = cached_is(L, kUpMaterialType);
  bool handle = !material && cached_is(L, kUpHandleType);
  if (!material && !handle) {
    material = is_metatable_of(L, kUpMaterialType, kMaterialType);
    handle = !material && is_metatable_of(L, kUpHandleType, kHandleType);
  }
  if (material) out = material_of_block(block);
  if (!handle) return material;
  const AssetHandleRef h = handle_of_block(block);
  out = material_from_texture(h.index);
  return h.kind == AssetKind::Texture;
}

// Pushes table[the upvalue's name] read raw; its type.
int push_raw(lua_State* L, int table, int name) {
  lua_pushvalue(L, lua_upvalueindex(name));
  return lua_rawget(L, table);
}

// A placement number of that type at the stack top: the fallback for nil, else a finite number as f32;
// false for anything else.
bool plain_number(lua_State* L, int type, float fallback, float& out) {
  if (type == LUA_TNIL) {
    out = fallback;
    return true;
  }
  if (type != LUA_TNUMBER) return false;
  const double v = lua_tonumber(L, -1);  // an integer as the double the checked reading makes of it
  out = static_cast<float>(v);
  return std::isfinite(v);
}

// read_plain_opts without the stack's cleaning: every field's value stays pushed above `top` (an
// item's only until the next item).
bool plain_fields(lua_State* L, int top, int table, MeshDrawOpts& out) {
  if (lua_getmetatable(L, table)) return false;
  render::Place& p = out.place;
  float* fields[] = {&p.scale, &p.yaw, &p.pitch, &p.roll};
  for (int i = 0; i < 4; ++i)
    if (!plain_number(L, push_raw(L, table, kUpScale + i), i == 0 ? 1.0f : 0.0f, *fields[i])) return false;
  if (!(p.scale > 0)) return false;
  const int light = push_raw(L, table, kUpLight);
  const double v = light == LUA_TNUMBER ? lua_tonumber(L, -1) : 1.0;
  if ((light != LUA_TNIL && light != LUA_TNUMBER) || !(v >= 0 && v <= 1)) return false;
  out.light = static_cast<float>(v);
  const int list_type = push_raw(L, table, kUpMaterials);
  if (list_type == LUA_TTABLE) {
    const int list = top + 6;  // above the four placement fields and the light
    if (lua_getmetatable(L, list)) return false;
    for (lua_Integer i = 1; lua_rawgeti(L, list, i) != LUA_TNIL; ++i) {
      Material m;
      if (!plain_material(L, m)) return false;
      out.materials.push_back(m);
      lua_settop(L, list);
    }
  } else if (list_type != LUA_TNIL) {
    return false;
  }
  const int view = push_raw(L, table, kUpView);
  out.view = view == LUA_TBOOLEAN && lua_toboolean(L, -1);
  return view == LUA_TNIL || view == LUA_TBOOLEAN;
}

// The options when no code can run while they are read (neither the table nor its materials list has
// a metatable) and every value is good, as the checked reading would give them. False when it cannot
// tell: nothing ran, so the checked reading then sees the same values and gives the first failure.
bool read_plain_opts(lua_State* L, int table, MeshDrawOpts& out) {
  const int top = lua_gettop(L);
  const bool ok = plain_fields(L, top, table, out);
  lua_settop(L, top);
  return ok;
}

}  // namespace

void DrawMaterials::spill(const Material& m) {
  if (spill_.empty()) spill_.assign(held_.items, held_.items + count_);
  spill_.push_back(m);
}

void push_mesh_draw_closure(lua_State* L, int (*fn)(lua_State*)) {
  // ORDER: as MeshDrawUpvalue.
  for (const char* name : {"scale", "yaw", "pitch", "roll", "light", "materials", "view"}) lua_pushstring(L, name);
  for (int i = kUpMeshType; i <= kUpHandleType; ++i) lua_pushnil(L);
  lua_pushcclosure(L, fn, kMeshDrawUpvalues);
}

void* cached_userdata(const CallArgs& args, int n, int slot, const UserdataType& type) {
  lua_State* L = args.lua();
  const int at = args.index(n);
  void* block = at ? lua_touserdata(L, at) : nullptr;
  if (!block || !lua_getmetatable(L, at)) return nullptr;
  if (!is_metatable_of(L, slot, type)) block = nullptr;
  lua_pop(L, 1);
  return block;
}

ArgResult<void> read_mesh_draw_opts(const CallArgs& args, int n, MeshDrawOpts& out) {
  lua_State* L = args.lua();
  constexpr std::string_view names[] = {"x", "y", "z"};
  float* xyz[] = {&out.place.x, &out.place.y, &out.place.z};
  for (int i = 0; i < 3; ++i) {
    if (args.type(n + i) == LUA_TNUMBER) {
      *xyz[i] = static_cast<float>(lua_tonumber(L, args.index(n + i)));  // as arg_number reads it
      continue;
    }
    auto v = arg_number(args, n + i, names[i]);  // the message
    if (!v) return err(v.error());
    *xyz[i] = static_cast<float>(*v);
  }
  const int at = n + 3;
  const int type = args.type(at);
  if (type == LUA_TNIL) return {};  // no table: every field its default
  if (type != LUA_TTABLE) return err(arg_type_error(args, at, kOpts, "table"));
  const int table = args.index(at);
  if (read_plain_opts(L, table, out)) return {};
  return read_checked_opts(args, at, table, out);  // writes every field read_plain_opts may have written
}

}  // namespace quarlo::script
