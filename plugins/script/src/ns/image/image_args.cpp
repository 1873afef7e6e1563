// image_args.cpp: option fields are read in a fixed order and the first bad one is reported, as an
// argument error of the options argument whose detail starts with "field" and the field's name.
#include "ns/image/image_args.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace quarlo::script {
namespace {

constexpr const char* kOpts = "opts";
constexpr float kDefaultLight[3] = {-0.45f, -0.6f, 0.66f};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ScriptError field_error(const CallArgs& args, int n, const char* field, std::string_view expected, std::string_view got) {
  return arg_error(args, n, kOpts, fmt::format("field {} expected {}, got {}", field, expected, got));
}

// One number of the light table; nil gives the default. Errors name the field with its path.
ArgResult<double> light_component(const CallArgs& args, int n, int light, const char* field, double fallback) {
  lua_State* L = args.lua();
  lua_getfield(L, light, field);
  int t = lua_type(L, -1);
  double v = t == LUA_TNUMBER ? lua_tonumber(L, -1) : fallback;
  std::string got(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (t != LUA_TNIL && t != LUA_TNUMBER) {
    return err(arg_error(args, n, kOpts, fmt::format("field light.{} expected number, got {}", field, got)));
  }
  return v;
}

ArgResult<std::array<float, 3>> read_light(const CallArgs& args, int n, int table) {
  lua_State* L = args.lua();
  lua_getfield(L, table, "light");
  int t = lua_type(L, -1);
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    return std::array<float, 3>{kDefaultLight[0], kDefaultLight[1], kDefaultLight[2]};
  }
  if (t != LUA_TTABLE) {
    std::string got(lua_type_name(L, -1));
    lua_pop(L, 1);
    return err(field_error(args, n, "light", "table", got));
  }
  int light = lua_gettop(L);
  double xyz[3];
  const struct {
    const char* field;
    double fallback;  // NaN: required
  } parts[] = {{"x", kNaN}, {"y", kNaN}, {"z", 0.7}};
  for (int i = 0; i < 3; ++i) {
    auto v = light_component(args, n, light, parts[i].field, parts[i].fallback);
    if (!v) {
      lua_pop(L, 1);
      return err(v.error());
    }
    xyz[i] = *v;
  }
  lua_pop(L, 1);
  const double *x = &xyz[0], *y = &xyz[1], *z = &xyz[2];
  std::array<float, 3> v{static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*z)};
  bool finite = std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
  if (!finite || (v[0] == 0 && v[1] == 0 && v[2] == 0)) {
    return err(arg_error(args, n, kOpts,
                         fmt::format("field light expected a direction {{x, y, z?}}, not all 0, got {{{}, {}, {}}}",
                                     float_text(*x), float_text(*y), float_text(*z))));
  }
  return v;
}

}  // namespace

ArgResult<bool> field_opt_bool(const CallArgs& args, int n, int table, const char* field) {
  lua_State* L = args.lua();
  lua_getfield(L, table, field);
  int t = lua_type(L, -1);
  bool v = t == LUA_TBOOLEAN && lua_toboolean(L, -1);
  std::string got(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (t != LUA_TNIL && t != LUA_TBOOLEAN) return err(field_error(args, n, field, "boolean", got));
  return v;
}

ArgResult<PaintOpts> read_paint_opts(const CallArgs& args, int n) {
  auto table = arg_opt_table(args, n, kOpts);
  if (!table) return err(table.error());
  PaintOpts o;
  if (!*table) return o;
  auto soft = field_opt_number(args, n, kOpts, **table, "soft", 0);
  if (!soft) return err(soft.error());
  if (*soft < 0) return err(field_error(args, n, "soft", "a number >= 0", float_text(*soft)));
  o.soft = static_cast<float>(*soft);
  auto atop = field_opt_bool(args, n, **table, "atop");
  if (!atop) return err(atop.error());
  o.atop = *atop;
  return o;
}

ArgResult<SphereOpts> read_sphere_opts(const CallArgs& args, int n) {
  auto table = arg_opt_table(args, n, kOpts);
  if (!table) return err(table.error());
  SphereOpts o;
  std::array<float, 3> light{kDefaultLight[0], kDefaultLight[1], kDefaultLight[2]};
  if (*table) {
    int t = **table;
    auto l = read_light(args, n, t);
    if (!l) return err(l.error());
    light = *l;
    auto ambient = field_opt_number(args, n, kOpts, t, "ambient", 0.3);
    if (!ambient) return err(ambient.error());
    if (!(*ambient >= 0 && *ambient <= 1)) return err(field_error(args, n, "ambient", "0..1", float_text(*ambient)));
    auto specular = field_opt_number(args, n, kOpts, t, "specular", 0);
    if (!specular) return err(specular.error());
    if (!(*specular >= 0)) return err(field_error(args, n, "specular", "a number >= 0", float_text(*specular)));
    auto atop = field_opt_bool(args, n, t, "atop");
    if (!atop) return err(atop.error());
    o.lighting.ambient = static_cast<float>(*ambient);
    o.lighting.specular = static_cast<float>(*specular);
    o.atop = *atop;
  }
  float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  for (int i = 0; i < 3; ++i) o.lighting.light[i] = light[i] / len;
  return o;
}

ArgResult<NoiseParams> read_noise_args(const CallArgs& args) {
  NoiseParams p;
  auto scale = arg_number(args, 1, "scale");
  if (!scale) return err(scale.error());
  if (!(*scale > 0) || !std::isfinite(*scale)) {
    return err(arg_error(args, 1, "scale", fmt::format("expected a number > 0, got {}", float_text(*scale))));
  }
  p.scale = static_cast<float>(*scale);
  auto seed = arg_integer(args, 2, "seed");
  if (!seed) return err(seed.error());
  p.seed = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*seed)));  // the low 32 bits
  auto amount = arg_number(args, 3, "amount");
  if (!amount) return err(amount.error());
  p.amount = static_cast<float>(*amount);
  auto color = arg_color(args, 4, "c");
  if (!color) return err(color.error());
  p.color = *color;
  auto table = arg_opt_table(args, 5, kOpts);
  if (!table) return err(table.error());
  if (!*table) return p;
  int t = **table;
  auto octaves = field_opt_number(args, 5, kOpts, t, "octaves", 1);
  if (!octaves) return err(octaves.error());
  if (!(*octaves >= 1 && *octaves <= 8) || std::floor(*octaves) != *octaves) {
    return err(field_error(args, 5, "octaves", "an integer 1..8", float_text(*octaves)));
  }
  p.octaves = static_cast<uint32_t>(*octaves);
  auto threshold = field_opt_number(args, 5, kOpts, t, "threshold", kNaN);
  if (!threshold) return err(threshold.error());
  if (!std::isnan(*threshold)) p.threshold = static_cast<float>(*threshold);
  auto warp = field_opt_number(args, 5, kOpts, t, "warp", 0);
  if (!warp) return err(warp.error());
  if (!(*warp >= 0) || !std::isfinite(*warp)) return err(field_error(args, 5, "warp", "a number >= 0", float_text(*warp)));
  p.warp = static_cast<float>(*warp);
  auto stretch = field_opt_number(args, 5, kOpts, t, "stretch", 1);
  if (!stretch) return err(stretch.error());
  if (!(*stretch > 0) || !std::isfinite(*stretch)) {
    return err(field_error(args, 5, "stretch", "a number > 0", float_text(*stretch)));
  }
  p.stretch = static_cast<float>(*stretch);
  auto tile = field_opt_bool(args, 5, t, "tile");
  if (!tile) return err(tile.error());
  p.tile = *tile;
  return p;
}

}  // namespace quarlo::script
