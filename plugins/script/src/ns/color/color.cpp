// color.cpp: quarlo.color.
//
// The functions compute in 64-bit floats; colours read from tables come in as 32-bit channels (the
// runtime's colour reader), so a colour passed through with_alpha or lerp carries that rounding. Only
// the constructors clamp; with_alpha and lerp leave out-of-range channels as they are, and packing
// clamps through channel_to_u8. Named colours are not fields: __index makes a new table per read.
#include "ns/color/color.h"

#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <string_view>

#include "binding.h"
#include "channel_bytes.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/core/utf8.h"

namespace quarlo::script {
namespace {

using Color64 = std::array<double, 4>;

struct NamedColor {
  const char* name;
  Color64 c;
};
// Searched in this order.
constexpr NamedColor kNamedColors[] = {
    {"white", {1, 1, 1, 1}},   {"black", {0, 0, 0, 1}},   {"red", {1, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},   {"blue", {0, 0, 1, 1}},    {"yellow", {1, 1, 0, 1}},
    {"cyan", {0, 1, 1, 1}},    {"magenta", {1, 0, 1, 1}}, {"gray", {0.5, 0.5, 0.5, 1}},
    {"dim", {1, 1, 1, 0.25}},  {"transparent", {0, 0, 0, 0}},
};

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

Color64 widen(const render::Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// "#rrggbb" (alpha 1) or "#rrggbbaa"; nothing trimmed, no short forms.
std::optional<Color64> color_from_hex(std::string_view s) {
  if (s.empty() || s[0] != '#') return std::nullopt;
  s.remove_prefix(1);
  if (s.size() != 6 && s.size() != 8) return std::nullopt;
  Color64 c{0, 0, 0, 1};
  for (size_t i = 0; i < s.size() / 2; ++i) {
    int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    c[i] = (hi * 16 + lo) / 255.0;
  }
  return c;
}

ArgResult<int> rgb(lua_State* L) {
  CallArgs args(L, "quarlo.color.rgb");
  Color64 c{0, 0, 0, 1};
  const char* names[] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    auto v = arg_number(args, i + 1, names[i]);
    if (!v) return err(v.error());
    c[i] = unit(*v);
  }
  color_to_table(L, c);
  return 1;
}

ArgResult<int> rgba(lua_State* L) {
  CallArgs args(L, "quarlo.color.rgba");
  Color64 c{};
  const char* names[] = {"r", "g", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    auto v = arg_number(args, i + 1, names[i]);
    if (!v) return err(v.error());
    c[i] = unit(*v);
  }
  color_to_table(L, c);
  return 1;
}

ArgResult<int> hex(lua_State* L) {
  CallArgs args(L, "quarlo.color.hex");
  auto s = arg_string(args, 1, "s");
  if (!s) return err(s.error());
  std::optional<Color64> c = color_from_hex(*s);
  if (!c) return err(arg_error(args, 1, "s", "expected \"#rrggbb\" or \"#rrggbbaa\", got " + quoted_name(*s)));
  color_to_table(L, *c);
  return 1;
}

ArgResult<int> with_alpha(lua_State* L) {
  CallArgs args(L, "quarlo.color.with_alpha");
  auto c = arg_color(args, 1, "c");
  if (!c) return err(c.error());
  auto a = arg_number(args, 2, "a");
  if (!a) return err(a.error());
  Color64 out = widen(*c);
  out[3] = unit(*a);
  color_to_table(L, out);
  return 1;
}

ArgResult<int> lerp(lua_State* L) {
  CallArgs args(L, "quarlo.color.lerp");
  auto a = arg_color(args, 1, "a");
  if (!a) return err(a.error());
  auto b = arg_color(args, 2, "b");
  if (!b) return err(b.error());
  auto t = arg_number(args, 3, "t");
  if (!t) return err(t.error());
  double k = unit(*t);
  Color64 from = widen(*a), to = widen(*b), out{};
  for (int i = 0; i < 4; ++i) out[i] = from[i] + (to[i] - from[i]) * k;
  color_to_table(L, out);
  return 1;
}

ArgResult<int> pack(lua_State* L) {
  CallArgs args(L, "quarlo.color.pack");
  auto c = arg_color(args, 1, "c");
  if (!c) return err(c.error());
  lua_pushinteger(L, static_cast<lua_Integer>(pack_color(*c)));
  return 1;
}

// __index (table, key): a new table of a named colour, nil for anything else; never raises.
int named_color_index(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  size_t len = 0;
  const char* s = lua_tolstring(L, 2, &len);
  std::string name = utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(s), len));
  for (const NamedColor& n : kNamedColors) {
    if (name == n.name) {
      color_to_table(L, n.c);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

// ORDER: as the API lists them.
constexpr ApiFunction kFunctions[] = {
    {"rgb", lua_entry<rgb>},           {"rgba", lua_entry<rgba>}, {"hex", lua_entry<hex>},
    {"with_alpha", lua_entry<with_alpha>}, {"lerp", lua_entry<lerp>}, {"pack", lua_entry<pack>},
};

}  // namespace

void register_color_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  quarlo_index = lua_absindex(L, quarlo_index);
  install_namespace(L, quarlo_index, field, kFunctions);
  lua_getfield(L, quarlo_index, field);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, named_color_index);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

void color_to_table(lua_State* L, const std::array<double, 4>& c) {
  lua_createtable(L, 0, 4);
  const char* names[] = {"r", "g", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    lua_pushnumber(L, c[i]);
    lua_setfield(L, -2, names[i]);
  }
}

uint8_t channel_to_u8(float x) { return unorm8_from_f32(x); }

uint32_t pack_color(const render::Rgba& c) {
  return uint32_t{channel_to_u8(c[0])} << 24 | uint32_t{channel_to_u8(c[1])} << 16 |
         uint32_t{channel_to_u8(c[2])} << 8 | uint32_t{channel_to_u8(c[3])};
}

}  // namespace quarlo::script
