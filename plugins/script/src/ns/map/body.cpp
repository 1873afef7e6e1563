// body.cpp: Body tables. Reads go through ordinary indexing (a raising __index reads as absent);
// writes are ordinary assignments, so the table's metamethods take part.
#include "ns/map/body.h"

#include <lua.hpp>

#include <cmath>

#include <fmt/format.h>

#include "ns/map/lua_fields.h"
#include "quarlo/sector/map.h"

namespace quarlo::script {
namespace {

using Text = std::string;

Result<double, Text> field_finite_number(lua_State* L, int table, const char* field, double fallback) {
  StackScope scope(L);
  push_field(L, table, field);
  return finite_number(L, -1, fmt::format("field {}", field), fallback);
}

Result<double, Text> field_bounded_number(lua_State* L, int table, const char* field, bool strict, double fallback,
                                          double bound) {
  auto v = field_finite_number(L, table, field, fallback);
  if (!v) return v;
  if (strict ? *v > bound : *v >= bound) return v;
  return err(fmt::format("field {} expected a number {} {}, got {}", field, strict ? ">" : ">=", float_text(bound),
                         float_text(*v)));
}

Result<std::optional<size_t>, Text> read_sector(lua_State* L, int table, size_t count) {
  StackScope scope(L);
  push_field(L, table, "sector");
  if (lua_isnil(L, -1)) return std::optional<size_t>();
  if (lua_isinteger(L, -1)) {
    lua_Integer s = lua_tointeger(L, -1);
    if (s == 0) return std::optional<size_t>();
    if (s >= 1 && static_cast<uint64_t>(s) <= count) return std::optional<size_t>(static_cast<size_t>(s - 1));
    return err(fmt::format("field sector expected 0 (none) or a sector 1..{}, got {}", count, s));
  }
  if (lua_type(L, -1) == LUA_TNUMBER) {
    double v = lua_tonumber(L, -1);
    if (v == std::trunc(v) && v >= 0 && v <= static_cast<double>(count)) {
      if (v == 0) return std::optional<size_t>();
      return std::optional<size_t>(static_cast<size_t>(v) - 1);
    }
    return err(fmt::format("field sector expected integer, got {}", float_text(v)));
  }
  return err(fmt::format("field sector expected integer, got {}", lua_type_name(L, -1)));
}

}  // namespace

Result<sector::Body, std::string> read_body(lua_State* L, int table, size_t sector_count) {
  table = lua_absindex(L, table);
  sector::Body b = sector::Body::defaults();
  auto sector = read_sector(L, table, sector_count);
  if (!sector) return err(std::move(sector.error()));
  b.sector = *sector;
  {
    push_field(L, table, "on_ground");
    bool is_nil = lua_isnil(L, -1), is_bool = lua_isboolean(L, -1);
    std::string got(lua_type_name(L, -1));
    bool value = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!is_nil && !is_bool) return err(fmt::format("field on_ground expected boolean, got {}", got));
    b.on_ground = is_bool && value;
  }
  for (auto [name, field] : {std::pair{"x", &b.x}, std::pair{"y", &b.y}, std::pair{"z", &b.z}, std::pair{"vz", &b.vz}}) {
    auto v = field_finite_number(L, table, name, 0);
    if (!v) return err(std::move(v.error()));
    *field = *v;
  }
  struct Bounded {
    const char* name;
    double* field;
    bool strict;
    double fallback;
  };
  for (const Bounded& f : {Bounded{"radius", &b.radius, false, 0.5}, Bounded{"height", &b.height, true, 1.75},
                           Bounded{"step", &b.step, false, 0.75}}) {
    auto v = field_bounded_number(L, table, f.name, f.strict, f.fallback, 0);
    if (!v) return err(std::move(v.error()));
    *f.field = *v;
  }
  return b;
}

void write_body(lua_State* L, int table, const sector::Body& body) {
  table = lua_absindex(L, table);
  for (auto [name, value] : {std::pair{"x", body.x}, std::pair{"y", body.y}, std::pair{"z", body.z}, std::pair{"vz", body.vz},
                             std::pair{"radius", body.radius}, std::pair{"height", body.height}, std::pair{"step", body.step}}) {
    lua_pushnumber(L, value);
    lua_setfield(L, table, name);
  }
  lua_pushinteger(L, body.sector ? static_cast<lua_Integer>(*body.sector + 1) : 0);
  lua_setfield(L, table, "sector");
  lua_pushboolean(L, body.on_ground);
  lua_setfield(L, table, "on_ground");
}

ArgResult<BodyArg> arg_body(const CallArgs& args, int n, std::string_view name, const MapObject& map) {
  lua_State* L = args.lua();
  int at = args.index(n);
  if (at == 0 || !lua_istable(L, at))
    return err(arg_error(args, n, name, fmt::format("expected Body, got {}", at ? lua_type_name(L, at) : "nil")));
  size_t count = map.map->sector_count();
  auto body = read_body(L, at, count);
  if (!body) return err(arg_error(args, n, name, body.error()));
  return BodyArg{at, *body};
}

}  // namespace quarlo::script
