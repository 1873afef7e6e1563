// shapes.cpp: the shape functions' argument reading. Every check runs before anything is built, so a
// failed call makes no Mesh and leaves no state. A shape reads only the options it uses, in a fixed
// order, and the first bad one is the error; the mesh the arguments would make is then counted and
// refused past the one-mesh budget. An extruded outline is also triangulated, whose cost grows with the
// square of its points, so within the budget it takes no more points than a map's outline.
#include "ns/mesh/shapes.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ns/mesh/geometry.h"
#include "ns/mesh/mesh.h"
#include "quarlo/core/number_text.h"
#include "quarlo/sector/geom.h"
#include "quarlo/sector/triangulate.h"

namespace quarlo::script {
namespace {

constexpr int64_t kMinSides = 3;
constexpr int64_t kMaxSides = 256;

using Opts = std::optional<int>;  // the options table's stack index, none when absent

ArgResult<Opts> read_shape_opts(const CallArgs& args, int n) { return arg_opt_table(args, n, "opts"); }

ArgResult<float> read_positive_field(const CallArgs& args, int n, const Opts& opts, const char* field, double fallback) {
  if (!opts) return static_cast<float>(fallback);
  auto v = field_opt_number(args, n, "opts", *opts, field, fallback);
  if (!v) return err(v.error());
  if (!(*v > 0) || !std::isfinite(*v))
    return err(arg_error(args, n, "opts", fmt::format("field {} expected a number > 0, got {}", field, number_text_nan(*v))));
  return static_cast<float>(*v);
}

ArgResult<uint32_t> read_sides(const CallArgs& args, int n, const Opts& opts) {
  if (!opts) return 16u;
  lua_State* L = args.lua();
  lua_getfield(L, *opts, "sides");
  std::optional<int64_t> sides;
  if (lua_isinteger(L, -1)) sides = lua_tointeger(L, -1);
  const bool absent = lua_isnil(L, -1);
  std::string shown = shown_value(L, -1);
  lua_pop(L, 1);
  if (absent) return 16u;
  if (!sides || *sides < kMinSides || *sides > kMaxSides)
    return err(arg_error(args, n, "opts", fmt::format("field sides expected an integer {}..{}, got {}", kMinSides, kMaxSides, shown)));
  return static_cast<uint32_t>(*sides);
}

// The sequence of {a, b} items of argument n, read from index 1 to the first nil.
ArgResult<std::vector<math::Vec2>> read_point_list(const CallArgs& args, int n, const char* name, size_t minimum,
                                                   const char* item_text) {
  auto table = arg_table(args, n, name);
  if (!table) return err(table.error());
  lua_State* L = args.lua();
  std::vector<math::Vec2> points;
  for (lua_Integer i = 1;; ++i) {
    if (lua_geti(L, *table, i) == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    std::optional<double> a, b;
    if (lua_istable(L, -1)) {
      lua_geti(L, -1, 1);
      a = number_value(L, -1);
      lua_geti(L, -2, 2);
      b = number_value(L, -1);
      lua_pop(L, 2);
    }
    lua_pop(L, 1);
    if (!a || !b) return err(arg_error(args, n, name, fmt::format("item {} expected {}", i, item_text)));
    points.push_back({static_cast<float>(*a), static_cast<float>(*b)});
  }
  if (points.size() < minimum)
    return err(arg_error(args, n, name, fmt::format("expected at least {} points {}, got {}", minimum, item_text, points.size())));
  return points;
}

ArgResult<int> box(lua_State* L) {
  CallArgs args(L, "quarlo.mesh.box");
  auto opts = read_shape_opts(args, 1);
  if (!opts) return err(opts.error());
  float size[4];
  const char* fields[] = {"w", "d", "h", "scale"};
  for (int i = 0; i < 4; ++i) {
    auto v = read_positive_field(args, 1, *opts, fields[i], 1);
    if (!v) return err(v.error());
    size[i] = *v;
  }
  push_mesh(L, build_box(size[0], size[1], size[2], size[3]));
  return 1;
}

ArgResult<int> cylinder(lua_State* L) {
  CallArgs args(L, "quarlo.mesh.cylinder");
  auto opts = read_shape_opts(args, 1);
  if (!opts) return err(opts.error());
  auto radius = read_positive_field(args, 1, *opts, "radius", 0.5);
  if (!radius) return err(radius.error());
  auto h = read_positive_field(args, 1, *opts, "h", 1);
  if (!h) return err(h.error());
  auto sides = read_sides(args, 1, *opts);
  if (!sides) return err(sides.error());
  auto scale = read_positive_field(args, 1, *opts, "scale", 1);
  if (!scale) return err(scale.error());
  push_mesh(L, build_cylinder(*radius, *h, *sides, *scale));
  return 1;
}

ArgResult<int> extrude(lua_State* L) {
  CallArgs args(L, "quarlo.mesh.extrude");
  auto points = read_point_list(args, 1, "points", 3, "{x, y}");
  if (!points) return err(points.error());
  std::vector<sector::PlanVec> plan;
  for (math::Vec2 p : *points) plan.push_back({p.x, p.y});
  if (std::abs(sector::signed_area2(plan)) < 1e-12) return err(arg_error(args, 1, "points", "has no area"));
  auto opts = read_shape_opts(args, 2);
  if (!opts) return err(opts.error());
  auto h = read_positive_field(args, 2, *opts, "h", 1);
  if (!h) return err(h.error());
  auto scale = read_positive_field(args, 2, *opts, "scale", 1);
  if (!scale) return err(scale.error());
  if (auto budget = check_mesh_budget(args, extrude_size(*points)); !budget) return err(budget.error());
  if (points->size() > sector::kMaxRingPoints)
    return err(arg_error(args, 1, "points",
                         fmt::format("expected at most {} points {{x, y}}, got {}", sector::kMaxRingPoints, points->size())));
  push_mesh(L, build_extrude(*points, *h, *scale));
  return 1;
}

ArgResult<int> lathe(lua_State* L) {
  CallArgs args(L, "quarlo.mesh.lathe");
  auto profile = read_point_list(args, 1, "profile", 2, "{r, z}");
  if (!profile) return err(profile.error());
  for (size_t i = 0; i < profile->size(); ++i) {
    const float r = (*profile)[i].x;
    if (r < 0)
      return err(arg_error(args, 1, "profile", fmt::format("item {} expected r >= 0, got {}", i + 1, number_text_nan(r))));
  }
  auto opts = read_shape_opts(args, 2);
  if (!opts) return err(opts.error());
  auto sides = read_sides(args, 2, *opts);
  if (!sides) return err(sides.error());
  auto scale = read_positive_field(args, 2, *opts, "scale", 1);
  if (!scale) return err(scale.error());
  if (auto budget = check_mesh_budget(args, lathe_size(*profile, *sides)); !budget) return err(budget.error());
  push_mesh(L, build_lathe(*profile, *sides, *scale));
  return 1;
}

constexpr ApiFunction kShapes[] = {
    {"box", lua_entry<box>},
    {"cylinder", lua_entry<cylinder>},
    {"extrude", lua_entry<extrude>},
    {"lathe", lua_entry<lathe>},
};

}  // namespace

std::string shown_value(lua_State* L, int index) {
  if (lua_isinteger(L, index)) return fmt::format("{}", lua_tointeger(L, index));
  if (lua_type(L, index) == LUA_TNUMBER) return number_text_nan(static_cast<double>(lua_tonumber(L, index)));
  return std::string(lua_type_name(L, index));
}

std::optional<double> number_value(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNUMBER) return std::nullopt;
  const double v = lua_tonumber(L, index);
  if (!lua_isinteger(L, index) && !std::isfinite(v)) return std::nullopt;
  return v;
}

Result<void, ScriptError> check_mesh_budget(const CallArgs& args, const MeshSize& size) {
  if (size.triangles > kMaxMeshTriangles)
    return err(call_error(args, fmt::format("would make {} triangles (at most {})", size.triangles, kMaxMeshTriangles)));
  if (size.vertices > kMaxMeshVertices)
    return err(call_error(args, fmt::format("would make {} vertices (at most {})", size.vertices, kMaxMeshVertices)));
  return {};
}

std::span<const ApiFunction> shape_functions() { return kShapes; }

}  // namespace quarlo::script
