// def_reader.cpp: the map definition table, field by field. Each reader stops at the first bad field
// and gives its text; read_map_def makes it argument 1's error. Only types and per-field ranges are
// checked here: geometry and cross-references are the map check's.
#include "ns/map/def_reader.h"

#include <lua.hpp>

#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>

#include "ns/assets/assets.h"
#include "ns/map/lua_fields.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/core/utf8.h"

namespace quarlo::script {
namespace {

using Text = std::string;
template <class T>
using Read = Result<T, Text>;

std::string field_path(std::string_view parent, std::string_view name) {
  return parent.empty() ? fmt::format("field {}", name) : fmt::format("{}.{}", parent, name);
}

class DefReader {
 public:
  explicit DefReader(lua_State* L) : L_(L) {}

  Read<LoadedMapDef> read(int table);

 private:
  uint32_t intern(MapMaterial m) {
    for (size_t i = 0; i < out_.materials.size(); ++i)
      if (out_.materials[i] == m) return static_cast<uint32_t>(i);
    out_.materials.push_back(m);
    return static_cast<uint32_t>(out_.materials.size() - 1);
  }

  // The sequence items 1, 2, ... up to the first nil, read raw, each handed to `item` (on the stack top).
  template <class Fn>
  Read<size_t> read_list_field(int table, const char* name, std::string_view parent, std::string_view expected,
                               Fn&& item) {
    StackScope scope(L_);
    push_field(L_, table, name);
    int list = lua_gettop(L_);
    if (lua_isnil(L_, list)) return size_t{0};
    std::string path = field_path(parent, name);
    if (!lua_istable(L_, list)) return err(fmt::format("{} expected {}, got {}", path, expected, lua_type_name(L_, list)));
    size_t count = 0;
    for (lua_Integer i = 1;; ++i) {
      StackScope each(L_);
      if (lua_rawgeti(L_, list, i) == LUA_TNIL) break;
      auto r = item(static_cast<size_t>(i), lua_gettop(L_));
      if (!r) return err(std::move(r.error()));
      ++count;
    }
    return count;
  }

  Read<double> read_number_field(int table, const char* name, std::string_view parent,
                                 std::optional<double> fallback) {
    StackScope scope(L_);
    push_field(L_, table, name);
    return finite_number(L_, -1, field_path(parent, name), fallback);
  }

  Read<int64_t> read_integer_field(int table, const char* name, std::string_view parent,
                                   std::optional<int64_t> fallback) {
    StackScope scope(L_);
    push_field(L_, table, name);
    std::string path = field_path(parent, name);
    if (lua_isnil(L_, -1) && fallback) return *fallback;
    if (lua_isinteger(L_, -1)) return static_cast<int64_t>(lua_tointeger(L_, -1));
    if (lua_type(L_, -1) == LUA_TNUMBER) {
      double v = lua_tonumber(L_, -1);
      if (std::isfinite(v) && v == std::trunc(v)) {
        if (v >= 9223372036854775807.0) return INT64_MAX;
        if (v <= -9223372036854775808.0) return INT64_MIN;
        return static_cast<int64_t>(v);
      }
      return err(fmt::format("{} expected integer, got {}", path, float_text(v)));
    }
    return err(fmt::format("{} expected integer, got {}", path, lua_type_name(L_, -1)));
  }

  Read<size_t> read_index_field(int table, const char* name, std::string_view parent) {
    auto v = read_integer_field(table, name, parent, std::nullopt);
    if (!v) return err(std::move(v.error()));
    if (*v < 1) return err(fmt::format("{} expected an index >= 1, got {}", field_path(parent, name), *v));
    return static_cast<size_t>(*v - 1);
  }

  Read<bool> read_bool_field(int table, const char* name, std::string_view parent) {
    StackScope scope(L_);
    push_field(L_, table, name);
    if (lua_isnil(L_, -1)) return false;
    if (lua_isboolean(L_, -1)) return static_cast<bool>(lua_toboolean(L_, -1));
    return err(fmt::format("{} expected boolean, got {}", field_path(parent, name), lua_type_name(L_, -1)));
  }

  Read<std::optional<uint32_t>> read_texture_field(int table, const char* name, std::string_view parent) {
    StackScope scope(L_);
    push_field(L_, table, name);
    if (lua_isnil(L_, -1)) return std::optional<uint32_t>();
    std::optional<AssetHandleRef> h = value_handle(L_, -1);
    if (h && h->kind == AssetKind::Texture) return std::optional<uint32_t>(h->index);
    std::string_view got = h ? std::string_view("Sound") : lua_type_name(L_, -1);
    return err(fmt::format("{} expected Texture, got {}", field_path(parent, name), got));
  }

  // Entries [1] and [2] of a point or an offset: a number each; none and the failing entry otherwise.
  struct Pair {
    std::optional<std::array<double, 2>> value;
    std::string got;  // the type name of the failing entry
    int entry = 0;    // 1 or 2
  };
  Pair read_pair(int item) {
    Pair out;
    std::array<double, 2> v{};
    for (int k = 1; k <= 2; ++k) {
      StackScope scope(L_);
      push_index(L_, item, k);
      if (lua_isinteger(L_, -1)) {
        v[k - 1] = static_cast<double>(lua_tointeger(L_, -1));
      } else if (lua_type(L_, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(L_, -1))) {
        v[k - 1] = lua_tonumber(L_, -1);
      } else {
        out.got = lua_type_name(L_, -1);
        out.entry = k;
        return out;
      }
    }
    out.value = v;
    return out;
  }

  Read<std::vector<sector::PlanVec>> read_points(int value, const std::string& path) {
    // The ring as a whole reads "expected {{x, y}}" with its braces doubled; a point of it, "{x, y}".
    if (!lua_istable(L_, value))
      return err(fmt::format("{} expected {{{{x, y}}}}, got {}", path, lua_type_name(L_, value)));
    std::vector<sector::PlanVec> points;
    for (lua_Integer k = 1;; ++k) {
      StackScope each(L_);
      int type = lua_rawgeti(L_, value, k);
      if (type == LUA_TNIL) break;
      if (type != LUA_TTABLE) return err(fmt::format("{}[{}] expected {{x, y}}, got a non-table", path, k));
      Pair p = read_pair(lua_gettop(L_));
      if (!p.value) return err(fmt::format("{}[{}] expected {{x, y}}, got {} at [{}]", path, k, p.got, p.entry));
      points.push_back({(*p.value)[0], (*p.value)[1]});
    }
    return points;
  }

  Read<std::optional<sector::Surface>> read_surface(int table, const char* name, std::string_view parent) {
    StackScope scope(L_);
    push_field(L_, table, name);
    int value = lua_gettop(L_);
    if (lua_isnil(L_, value)) return std::optional<sector::Surface>();
    std::string path = parent.empty() ? std::string(name) : fmt::format("{}.{}", parent, name);
    if (!lua_istable(L_, value)) return err(fmt::format("{} expected Surface, got {}", path, lua_type_name(L_, value)));

    MapMaterial material;
    {
      StackScope m(L_);
      push_field(L_, value, "material");
      if (!lua_isnil(L_, -1)) {
        auto m = read_material_or_texture(L_, -1);
        if (!m) return err(fmt::format("{}.material expected Material or Texture, got {}", path, m.error()));
        material = *m;
      }
    }
    sector::Surface s;
    auto scale = read_number_field(value, "scale", path, 2.0);
    if (!scale) return err(std::move(scale.error()));
    if (!(*scale > 0)) return err(fmt::format("{}.scale expected a number > 0, got {}", path, float_text(*scale)));
    s.scale = static_cast<float>(*scale);
    {
      StackScope o(L_);
      push_field(L_, value, "offset");
      if (lua_istable(L_, -1)) {
        Pair p = read_pair(lua_gettop(L_));
        if (!p.value) return err(fmt::format("{}.offset expected {{u, v}}, got {} at [{}]", path, p.got, p.entry));
        s.offset = {static_cast<float>((*p.value)[0]), static_cast<float>((*p.value)[1])};
      } else if (!lua_isnil(L_, -1)) {
        return err(fmt::format("{}.offset expected {{u, v}}, got {}", path, lua_type_name(L_, -1)));
      }
    }
    s.material = intern(material);
    return std::optional<sector::Surface>(s);
  }

  Read<sector::Surface> read_surface_or_default(int table, const char* name, std::string_view parent) {
    auto s = read_surface(table, name, parent);
    if (!s) return err(std::move(s.error()));
    if (*s) return **s;
    sector::Surface d = sector::Surface::defaults();
    d.material = intern(MapMaterial{});
    return d;
  }

  Read<sector::SectorDef> read_sector_def(int item, const std::string& path) {
    sector::SectorDef s;
    {
      StackScope scope(L_);
      push_field(L_, item, "points");
      auto points = read_points(lua_gettop(L_), path + ".points");
      if (!points) return err(std::move(points.error()));
      s.points = std::move(*points);
    }
    auto holes = read_list_field(item, "holes", path, "{{{x, y}}}", [&](size_t i, int hole) -> Read<bool> {
      auto ring = read_points(hole, fmt::format("{}.holes[{}]", path, i));
      if (!ring) return err(std::move(ring.error()));
      s.holes.push_back(std::move(*ring));
      return true;
    });
    if (!holes) return err(std::move(holes.error()));
    auto floor = read_number_field(item, "floor", path, std::nullopt);
    if (!floor) return err(std::move(floor.error()));
    auto ceiling = read_number_field(item, "ceiling", path, std::nullopt);
    if (!ceiling) return err(std::move(ceiling.error()));
    auto light = read_number_field(item, "light", path, 1.0);
    if (!light) return err(std::move(light.error()));
    if (!(*light >= 0 && *light <= 1)) return err(fmt::format("{}.light: expected 0..1, got {}", path, float_text(*light)));
    s.floor = *floor;
    s.ceiling = *ceiling;
    s.light = static_cast<float>(*light);
    for (auto [name, field] : {std::pair{"floor_surface", &s.floor_surface}, std::pair{"ceiling_surface", &s.ceiling_surface},
                               std::pair{"wall", &s.wall}}) {
      auto surface = read_surface_or_default(item, name, path);
      if (!surface) return err(std::move(surface.error()));
      *field = *surface;
    }
    auto sky = read_bool_field(item, "sky", path);
    if (!sky) return err(std::move(sky.error()));
    s.sky = *sky;
    auto tag = read_integer_field(item, "tag", path, 0);
    if (!tag) return err(std::move(tag.error()));
    s.tag = *tag;
    return s;
  }

  Read<sector::Peg> read_peg(int item, const std::string& path) {
    StackScope scope(L_);
    push_field(L_, item, "peg");
    if (lua_isnil(L_, -1)) return sector::Peg::World;
    std::string got;
    if (lua_type(L_, -1) == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L_, -1, &n);
      std::string_view word(s, n);
      if (word == "world") return sector::Peg::World;
      if (word == "top") return sector::Peg::Top;
      if (word == "bottom") return sector::Peg::Bottom;
      got = quoted_name(word);
    } else {
      got = lua_type_name(L_, -1);
    }
    return err(fmt::format("{}.peg expected \"top\", \"bottom\" or \"world\", got {}", path, got));
  }

  Read<sector::WallDef> read_wall_def(int item, const std::string& path) {
    sector::WallDef w;
    auto peg = read_peg(item, path);
    if (!peg) return err(std::move(peg.error()));
    w.peg = *peg;
    auto sector = read_index_field(item, "sector", path);
    if (!sector) return err(std::move(sector.error()));
    w.sector = *sector;
    auto edge = read_index_field(item, "edge", path);
    if (!edge) return err(std::move(edge.error()));
    w.edge = *edge;
    for (auto [name, field] : {std::pair{"upper", &w.upper}, std::pair{"middle", &w.middle}, std::pair{"lower", &w.lower}}) {
      auto surface = read_surface(item, name, path);
      if (!surface) return err(std::move(surface.error()));
      *field = *surface;
    }
    for (auto [name, field] : {std::pair{"blocking", &w.blocking}, std::pair{"opaque", &w.opaque}}) {
      auto flag = read_bool_field(item, name, path);
      if (!flag) return err(std::move(flag.error()));
      *field = *flag;
    }
    auto tag = read_integer_field(item, "tag", path, 0);
    if (!tag) return err(std::move(tag.error()));
    w.tag = *tag;
    return w;
  }

  Read<sector::ThingDef> read_thing_def(int item, const std::string& path) {
    sector::ThingDef t;
    {
      StackScope scope(L_);
      push_field(L_, item, "type");
      if (lua_type(L_, -1) != LUA_TSTRING)
        return err(fmt::format("{}.type expected string, got {}", path, lua_type_name(L_, -1)));
      size_t n = 0;
      const char* s = lua_tolstring(L_, -1, &n);
      t.type = utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(s), n));
    }
    for (auto [name, field, fallback] : {std::tuple{"x", &t.x, std::optional<double>()}, std::tuple{"y", &t.y, std::optional<double>()},
                                         std::tuple{"angle", &t.angle, std::optional<double>(0.0)}}) {
      auto v = read_number_field(item, name, path, fallback);
      if (!v) return err(std::move(v.error()));
      *field = *v;
    }
    auto tag = read_integer_field(item, "tag", path, 0);
    if (!tag) return err(std::move(tag.error()));
    t.tag = *tag;
    return t;
  }

  // A top-level list of records ("{SectorDef}"), each item read by `read_item` with its path.
  template <class T>
  Read<size_t> read_items(int table, const char* name, std::string_view word,
                          Read<T> (DefReader::*read_item)(int, const std::string&), std::vector<T>& out) {
    return read_list_field(table, name, "", fmt::format("{{{}}}", word), [&](size_t i, int item) -> Read<bool> {
      std::string path = fmt::format("{}[{}]", name, i);
      if (!lua_istable(L_, item)) return err(fmt::format("{} expected {}, got {}", path, word, lua_type_name(L_, item)));
      auto r = (this->*read_item)(item, path);
      if (!r) return err(std::move(r.error()));
      out.push_back(std::move(*r));
      return true;
    });
  }

  lua_State* L_;
  LoadedMapDef out_;
};

Read<LoadedMapDef> DefReader::read(int table) {
  auto sectors = read_items(table, "sectors", "SectorDef", &DefReader::read_sector_def, out_.def.sectors);
  if (!sectors) return err(std::move(sectors.error()));
  if (out_.def.sectors.empty()) return err(Text("field sectors expected at least one sector"));
  auto walls = read_items(table, "walls", "WallDef", &DefReader::read_wall_def, out_.def.walls);
  if (!walls) return err(std::move(walls.error()));
  auto things = read_items(table, "things", "ThingDef", &DefReader::read_thing_def, out_.def.things);
  if (!things) return err(std::move(things.error()));

  auto sky = read_texture_field(table, "sky", "");
  if (!sky) return err(std::move(sky.error()));
  if (*sky) {
    out_.sky = *sky;
    out_.def.sky = intern(material_from_texture(**sky));
  }
  return std::move(out_);
}

}  // namespace

ArgResult<LoadedMapDef> read_map_def(const CallArgs& args, int table) {
  DefReader reader(args.lua());
  auto r = reader.read(table);
  if (!r) return err(arg_error(args, 1, "def", r.error()));
  return std::move(*r);
}

}  // namespace quarlo::script
