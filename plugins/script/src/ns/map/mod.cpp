// mod.cpp: quarlo.map.build and quarlo.map.check, the Map userdata and its own methods.
#include "ns/map/map.h"

#include <lua.hpp>

#include <chrono>
#include <new>

#include <fmt/format.h>

#include "binding.h"
#include "ns/assets/assets.h"
#include "ns/map/def_reader.h"
#include "ns/map/map_object.h"
#include "ns/map/mesh_sync.h"
#include "ns/map/problems.h"
#include "quarlo/log/log.h"
#include "quarlo/sector/check.h"
#include "quarlo/sector/map.h"

namespace quarlo::script {
namespace {

ArgResult<int> build(lua_State* L) {
  CallArgs args(L, "quarlo.map.build");
  auto table = arg_table(args, 1, "def");
  if (!table) return err(table.error());
  auto loaded = read_map_def(args, *table);
  if (!loaded) return err(loaded.error());

  auto started = std::chrono::steady_clock::now();
  auto built = sector::SectorMap::build(std::move(loaded->def));
  if (!built) return err(arg_error(args, 1, "def", map_build_failure(built.error())));
  sector::SectorMap& map = *built;
  if (log::enabled(log::Level::Info, "script")) {
    double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * 1000;
    size_t sectors = map.sector_count();
    sector::VertexRange last = sectors ? map.vertex_range(sectors - 1) : sector::VertexRange{};
    log::write(log::Level::Info, "script",
               fmt::format("[map] built {} sectors, {} vertices with baked AO, in {:.1f} ms", sectors,
                           uint64_t{last.first} + last.count, ms));
  }
  sector::MapMesh mesh = map.mesh();
  auto cell = std::make_shared<sector::SectorMap>(std::move(map));

  MapObject object;
  object.sky = loaded->sky;
  object.materials = std::move(loaded->materials);
  object.map = cell;
  object.state = script_state_handle(L);
  object.id = mesh_sync::upload(script_state(L), mesh, cell);
  object.triangles = static_cast<uint32_t>(mesh.triangle_count());
  object.has_sky = mesh.has_sky;
  push_map(L, std::move(object));
  return 1;
}

ArgResult<int> check(lua_State* L) {
  CallArgs args(L, "quarlo.map.check");
  auto table = arg_table(args, 1, "def");
  if (!table) return err(table.error());
  auto loaded = read_map_def(args, *table);
  if (!loaded) return err(loaded.error());
  std::vector<sector::Problem> problems = sector::check_map(loaded->def);
  push_problems(L, problems);
  return 1;
}

ArgResult<int> triangles(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:triangles");
  auto self = self_map(args);
  if (!self) return err(self.error());
  lua_pushinteger(L, (*self)->triangles);
  return 1;
}

ArgResult<int> sectors(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:sectors");
  auto self = self_map(args);
  if (!self) return err(self.error());
  lua_pushinteger(L, static_cast<lua_Integer>((*self)->map->sector_count()));
  return 1;
}

ArgResult<int> warnings(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:warnings");
  auto self = self_map(args);
  if (!self) return err(self.error());
  std::span<const sector::Problem> list = (*self)->map->warnings();
  std::vector<sector::Problem> copy(list.begin(), list.end());  // no borrow while Lua allocates
  push_problems(L, copy);
  return 1;
}

int map_tostring(lua_State* L) {
  auto* m = static_cast<MapObject*>(luaL_checkudata(L, 1, kMapType.key));
  std::string text = fmt::format("Map({})", m->id);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The renderer's copy goes with the Map: its id joins the release queue drained once a frame.
int map_gc(lua_State* L) {
  auto* m = static_cast<MapObject*>(luaL_testudata(L, 1, kMapType.key));
  if (m == nullptr || !m->alive) return 0;
  m->alive = false;
  if (m->state) mesh_sync::release(*m->state, m->id);
  m->~MapObject();
  return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"build", lua_entry<build>},
    {"check", lua_entry<check>},
};

}  // namespace

ArgResult<MapObject*> self_map(const CallArgs& args) {
  lua_State* L = args.lua();
  auto* m = static_cast<MapObject*>(luaL_testudata(L, 1, kMapType.key));
  if (m == nullptr || !m->alive)
    return err(call_error(args, fmt::format("expected a Map before ':', got {}", lua_type_name(L, 1))));
  return m;
}

ArgResult<size_t> check_sector_arg(const MapObject& map, const CallArgs& args, int n, std::string_view name) {
  auto s = arg_integer(args, n, name);
  if (!s) return err(s.error());
  size_t count = map.map->sector_count();
  if (*s >= 1 && static_cast<uint64_t>(*s) <= count) return static_cast<size_t>(*s - 1);
  return err(arg_error(args, n, name, fmt::format("expected a sector 1..{}, got {}", count, *s)));
}

void push_map(lua_State* L, MapObject object) {
  std::vector<uint32_t> textures;  // the sky and every surface's maps, kept while the map lives
  if (object.sky) textures.push_back(*object.sky);
  for (const MapMaterial& m : object.materials) textures.insert(textures.end(), {m.albedo, m.normal.value_or(0), m.rme.value_or(0)});
  void* block = lua_newuserdatauv(L, sizeof(MapObject), 1);
  new (block) MapObject(std::move(object));
  if (userdata_metatable(L, kMapType)) {
    int meta = lua_gettop(L);
    lua_newtable(L);
    int methods = lua_gettop(L);
    static constexpr luaL_Reg own[] = {{"triangles", lua_entry<triangles>},
                                       {"sectors", lua_entry<sectors>},
                                       {"warnings", lua_entry<warnings>},
                                       {nullptr, nullptr}};
    luaL_setfuncs(L, own, 0);
    add_query_methods(L, methods);
    add_mover_methods(L, methods);
    lua_setfield(L, meta, "__index");
    lua_pushcfunction(L, map_tostring);
    lua_setfield(L, meta, "__tostring");
    lua_pushcfunction(L, map_gc);
    lua_setfield(L, meta, "__gc");
  }
  lua_setmetatable(L, -2);
  hold_textures(L, -1, textures);
}

void register_map_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

}  // namespace quarlo::script
