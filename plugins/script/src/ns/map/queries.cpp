// queries.cpp: the Map methods that read the map: things, point location, heights and light, bodies,
// sight, traces, use lines and paths. Each reads its arguments first, then makes one library call.
#include <lua.hpp>

#include <cmath>

#include <fmt/format.h>

#include "ns/map/body.h"
#include "ns/map/map_object.h"
#include "quarlo/sector/map.h"

namespace quarlo::script {

void push_map_line(lua_State* L, const sector::MapLine& line) {
  lua_createtable(L, 0, 4);
  lua_pushinteger(L, static_cast<lua_Integer>(line.sector + 1));
  lua_setfield(L, -2, "sector");
  lua_pushinteger(L, static_cast<lua_Integer>(line.edge + 1));
  lua_setfield(L, -2, "edge");
  lua_pushinteger(L, line.back ? static_cast<lua_Integer>(*line.back + 1) : 0);
  lua_setfield(L, -2, "back");
  lua_pushinteger(L, line.tag);
  lua_setfield(L, -2, "tag");
}

namespace {

void push_optional_line(lua_State* L, const std::optional<sector::MapLine>& line) {
  if (line) push_map_line(L, *line);
  else lua_pushnil(L);
}

// Consecutive number arguments from position `first`, one name each.
template <size_t N>
ArgResult<std::array<double, N>> arg_numbers(const CallArgs& args, int first, const std::array<const char*, N>& names) {
  std::array<double, N> out{};
  for (size_t i = 0; i < N; ++i) {
    auto v = arg_number(args, first + static_cast<int>(i), names[i]);
    if (!v) return err(v.error());
    out[i] = *v;
  }
  return out;
}

ArgResult<double> positive_meters(const CallArgs& args, double v, int n, std::string_view name) {
  if (v > 0 && std::isfinite(v)) return v;
  return err(arg_error(args, n, name, fmt::format("expected meters > 0, got {}", float_text(v))));
}

ArgResult<int> things(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:things");
  auto self = self_map(args);
  if (!self) return err(self.error());
  std::shared_ptr<sector::SectorMap> map = (*self)->map;
  std::span<const sector::ThingDef> list = map->things();
  lua_createtable(L, static_cast<int>(list.size()), 0);
  lua_Integer at = 1;
  for (const sector::ThingDef& t : list) {
    lua_createtable(L, 0, 5);
    lua_pushlstring(L, t.type.data(), t.type.size());
    lua_setfield(L, -2, "type");
    lua_pushnumber(L, t.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, t.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, t.angle);
    lua_setfield(L, -2, "angle");
    lua_pushinteger(L, t.tag);
    lua_setfield(L, -2, "tag");
    lua_rawseti(L, -2, at++);
  }
  return 1;
}

ArgResult<int> sector_at(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:sector_at");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto xy = arg_numbers<2>(args, 1, {"x", "y"});
  if (!xy) return err(xy.error());
  if (arg_present(args, 3)) {
    auto z = arg_number(args, 3, "z");  // read for its type only
    if (!z) return err(z.error());
  }
  std::optional<size_t> s = (*self)->map->sector_at({(*xy)[0], (*xy)[1]});
  lua_pushinteger(L, s ? static_cast<lua_Integer>(*s + 1) : 0);
  return 1;
}

template <double (*Read)(const sector::SectorMap&, size_t)>
ArgResult<int> sector_value(lua_State* L, const char* name) {
  CallArgs args = CallArgs::method(L, name);
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto s = check_sector_arg(**self, args, 1, "sector");
  if (!s) return err(s.error());
  lua_pushnumber(L, Read(*(*self)->map, *s));
  return 1;
}

double floor_of(const sector::SectorMap& m, size_t s) { return m.floor(s); }
double ceiling_of(const sector::SectorMap& m, size_t s) { return m.ceiling(s); }
double light_of(const sector::SectorMap& m, size_t s) { return static_cast<double>(m.light(s)); }

ArgResult<int> floor(lua_State* L) { return sector_value<floor_of>(L, "quarlo.Map:floor"); }
ArgResult<int> ceiling(lua_State* L) { return sector_value<ceiling_of>(L, "quarlo.Map:ceiling"); }
ArgResult<int> light(lua_State* L) { return sector_value<light_of>(L, "quarlo.Map:light"); }

ArgResult<int> place(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:place");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto b = arg_body(args, 1, "b", **self);
  if (!b) return err(b.error());
  auto xy = arg_numbers<2>(args, 2, {"x", "y"});
  if (!xy) return err(xy.error());
  (*self)->map->place(b->body, (*xy)[0], (*xy)[1]);
  write_body(L, b->table, b->body);
  return 0;
}

ArgResult<int> move(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:move");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto b = arg_body(args, 1, "b", **self);
  if (!b) return err(b.error());
  auto d = arg_numbers<2>(args, 2, {"dx", "dy"});
  if (!d) return err(d.error());
  std::optional<sector::MapLine> hit = (*self)->map->move_body(b->body, (*d)[0], (*d)[1]);
  write_body(L, b->table, b->body);
  push_optional_line(L, hit);
  return 1;
}

ArgResult<int> fall(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:fall");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto b = arg_body(args, 1, "b", **self);
  if (!b) return err(b.error());
  auto dt = arg_number(args, 2, "dt");
  if (!dt) return err(dt.error());
  if (!(*dt >= 0 && std::isfinite(*dt)))
    return err(arg_error(args, 2, "dt", fmt::format("expected seconds >= 0, got {}", float_text(*dt))));
  auto gravity = arg_opt_number(args, 3, "gravity", 20);
  if (!gravity) return err(gravity.error());
  if (!std::isfinite(*gravity))
    return err(arg_error(args, 3, "gravity", fmt::format("expected m/s\u00b2, got {}", float_text(*gravity))));
  (*self)->map->fall(b->body, *dt, *gravity);
  write_body(L, b->table, b->body);
  return 0;
}

ArgResult<int> sight(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:sight");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto v = arg_numbers<6>(args, 1, {"x1", "y1", "z1", "x2", "y2", "z2"});
  if (!v) return err(v.error());
  const auto& p = *v;
  lua_pushboolean(L, (*self)->map->sight({p[0], p[1], p[2]}, {p[3], p[4], p[5]}));
  return 1;
}

ArgResult<int> trace(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:trace");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto v = arg_numbers<6>(args, 1, {"x", "y", "z", "dx", "dy", "dz"});
  if (!v) return err(v.error());
  auto max = arg_number(args, 7, "max");
  if (!max) return err(max.error());
  auto reach = positive_meters(args, *max, 7, "max");
  if (!reach) return err(reach.error());
  const auto& p = *v;
  sector::Trace t = (*self)->map->trace({p[0], p[1], p[2]}, {p[3], p[4], p[5]}, *reach);
  lua_createtable(L, 0, 6);
  lua_pushstring(L, sector::trace_kind_word(t.kind));
  lua_setfield(L, -2, "kind");
  for (auto [name, value] : {std::pair{"x", t.x}, std::pair{"y", t.y}, std::pair{"z", t.z}}) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
  }
  lua_pushinteger(L, t.sector ? static_cast<lua_Integer>(*t.sector + 1) : 0);
  lua_setfield(L, -2, "sector");
  if (t.line) {
    push_map_line(L, *t.line);
    lua_setfield(L, -2, "line");
  }
  return 1;
}

ArgResult<int> use_line(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:use_line");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto b = arg_body(args, 1, "b", **self);
  if (!b) return err(b.error());
  auto angle = arg_number(args, 2, "angle");
  if (!angle) return err(angle.error());
  auto reach = arg_opt_number(args, 3, "reach", 2);
  if (!reach) return err(reach.error());
  auto checked = positive_meters(args, *reach, 3, "reach");
  if (!checked) return err(checked.error());
  push_optional_line(L, (*self)->map->use_line(b->body, *angle, *checked));
  return 1;
}

ArgResult<int> path(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Map:path");
  auto self = self_map(args);
  if (!self) return err(self.error());
  auto from = check_sector_arg(**self, args, 1, "from");
  if (!from) return err(from.error());
  auto to = check_sector_arg(**self, args, 2, "to");
  if (!to) return err(to.error());
  std::optional<std::vector<sector::PlanVec>> points = (*self)->map->path(*from, *to);
  if (!points) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, static_cast<int>(points->size()), 0);
  lua_Integer at = 1;
  for (const sector::PlanVec& p : *points) {
    lua_createtable(L, 2, 0);
    lua_pushnumber(L, p.x);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, p.y);
    lua_rawseti(L, -2, 2);
    lua_rawseti(L, -2, at++);
  }
  return 1;
}

}  // namespace

void add_query_methods(lua_State* L, int methods) {
  static constexpr luaL_Reg kMethods[] = {
      {"things", lua_entry<things>}, {"sector_at", lua_entry<sector_at>}, {"floor", lua_entry<floor>},
      {"ceiling", lua_entry<ceiling>}, {"light", lua_entry<light>}, {"place", lua_entry<place>},
      {"move", lua_entry<move>}, {"fall", lua_entry<fall>}, {"sight", lua_entry<sight>},
      {"trace", lua_entry<trace>}, {"use_line", lua_entry<use_line>}, {"path", lua_entry<path>},
      {nullptr, nullptr},
  };
  lua_pushvalue(L, methods);
  luaL_setfuncs(L, kMethods, 0);
  lua_pop(L, 1);
}

}  // namespace quarlo::script
