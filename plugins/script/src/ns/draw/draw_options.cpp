// draw_options.cpp: option, item and colour readers of the 2D calls.
//
// Option and item fields are read raw, so a metatable's defaults are never seen; only the line calls'
// colour field and the number readers of the runtime go through metamethods, where the callers ask for
// them. Each reader leaves the stack as it found it.
#include "ns/draw/draw_options.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>

#include "channel_bytes.h"
#include "ns/draw/draw.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/core/utf8.h"

namespace quarlo::script {
namespace {

bool whole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// The text of a string value as messages quote it; a value of another type shows its type name.
std::string found_text(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return std::string(lua_type_name(L, index));
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return quoted_name(std::string_view(s, len));
}

std::string lossy_string(lua_State* L, int index) {
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(s), len));
}

render::Rgba unpack(uint32_t v) {
  return {static_cast<float>((v >> 24) & 0xff) / 255.0f, static_cast<float>((v >> 16) & 0xff) / 255.0f,
          static_cast<float>((v >> 8) & 0xff) / 255.0f, static_cast<float>(v & 0xff) / 255.0f};
}

}  // namespace

ScriptError option_field_error(const CallArgs& args, int n, std::string_view field, std::string_view expected,
                               std::string_view found) {
  return arg_error(args, n, "opts", fmt::format("field {} expected {}, got {}", field, expected, found));
}

int raw_field(lua_State* L, int table, const char* key) {
  table = lua_absindex(L, table);
  lua_pushstring(L, key);
  return lua_rawget(L, table);
}

ArgResult<double> raw_opt_number(const CallArgs& args, int n, int table, const char* field, double fallback) {
  lua_State* L = args.lua();
  int t = raw_field(L, table, field);
  double v = t == LUA_TNUMBER ? lua_tonumber(L, -1) : fallback;
  std::string found(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (t != LUA_TNUMBER && t != LUA_TNIL) return err(option_field_error(args, n, field, "number", found));
  return v;
}

std::string packed_color_detail(std::string_view field, std::string_view found) {
  return fmt::format("field {} expected a Color or an integer 0x00000000..0xffffffff, got {}", field, found);
}

std::optional<Detail<uint32_t>> read_packed_value(lua_State* L, int index, std::string_view field) {
  if (lua_type(L, index) != LUA_TNUMBER) return std::nullopt;
  if (lua_isinteger(L, index)) {
    lua_Integer i = lua_tointeger(L, index);
    if (i >= 0 && i <= 0xffffffffLL) return Detail<uint32_t>(static_cast<uint32_t>(i));
    return Detail<uint32_t>(err(packed_color_detail(field, std::to_string(i))));
  }
  double v = lua_tonumber(L, index);
  if (whole(v) && v >= 0 && v <= 4294967295.0) return Detail<uint32_t>(static_cast<uint32_t>(v));
  return Detail<uint32_t>(err(packed_color_detail(field, float_text(v))));
}

std::optional<Detail<render::Rgba>> read_packed_color(lua_State* L, int index, std::string_view field) {
  std::optional<Detail<uint32_t>> v = read_packed_value(L, index, field);
  if (!v) return std::nullopt;
  if (!*v) return Detail<render::Rgba>(err(v->error()));
  return Detail<render::Rgba>(unpack(**v));
}

ArgResult<std::optional<uint32_t>> read_cells_field(const CallArgs& args, int n, int opts) {
  int t = raw_field(args.lua(), opts, "cells");
  lua_pop(args.lua(), 1);
  if (t == LUA_TNIL) return std::optional<uint32_t>();
  auto read = raw_opt_number(args, n, opts, "cells", 0);
  if (!read) return err(read.error());
  double v = *read;
  if (whole(v) && v >= 1 && v <= 65535) return std::optional<uint32_t>(static_cast<uint32_t>(v));
  return err(option_field_error(args, n, "cells", "an integer >= 1", float_text(v)));
}

Detail<uint32_t> check_cell_index(uint32_t cells, double value) {
  double max = static_cast<double>(cells) * static_cast<double>(cells) - 1;
  if (whole(value) && value >= 0 && value <= max) return static_cast<uint32_t>(value);
  return err(fmt::format("cell expected an integer in 0..{}, got {}", float_text(max), float_text(value)));
}

ArgResult<std::optional<SpriteGrid>> read_sprite_cell(const CallArgs& args, int n, int opts) {
  auto cells = read_cells_field(args, n, opts);
  if (!cells) return err(cells.error());
  if (!*cells) return std::optional<SpriteGrid>();
  auto value = raw_opt_number(args, n, opts, "cell", 0);
  if (!value) return err(value.error());
  auto cell = check_cell_index(**cells, *value);
  if (!cell) return err(arg_error(args, n, "opts", "field " + cell.error()));
  return std::optional<SpriteGrid>(SpriteGrid{**cells, *cell});
}

ArgResult<bool> read_placeholder(const CallArgs& args, int n, int opts) {
  lua_State* L = args.lua();
  int t = raw_field(L, opts, "placeholder");
  bool value = t == LUA_TNIL || lua_toboolean(L, -1);
  std::string found(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (t != LUA_TNIL && t != LUA_TBOOLEAN) return err(option_field_error(args, n, "placeholder", "boolean", found));
  return value;
}

ArgResult<bool> read_blend_2d(const CallArgs& args, int n, int opts) {
  lua_State* L = args.lua();
  int t = raw_field(L, opts, "blend");
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    return false;
  }
  if (t == LUA_TSTRING) {
    std::string name = lossy_string(L, -1);
    if (name == "alpha" || name == "add") {
      lua_pop(L, 1);
      return name == "add";
    }
  }
  std::string found = found_text(L, -1);
  lua_pop(L, 1);
  return err(option_field_error(args, n, "blend", "\"alpha\" or \"add\"", found));
}

Detail<bool> read_anchor(lua_State* L, int index) {
  int t = lua_type(L, index);
  if (t == LUA_TNIL) return false;
  if (t == LUA_TSTRING) {
    std::string name = lossy_string(L, index);
    if (name == "topleft") return false;
    if (name == "center") return true;
  }
  return err(fmt::format("field anchor expected \"topleft\" or \"center\", got {}", found_text(L, index)));
}

ArgResult<std::optional<render::Rgba>> field_opt_color(const CallArgs& args, int n, std::string_view name, int table,
                                                       const char* field) {
  lua_State* L = args.lua();
  int t = raw_field(L, table, field);
  if (t == LUA_TNIL) {
    lua_pop(L, 1);
    return std::optional<render::Rgba>();
  }
  if (t != LUA_TTABLE) {
    std::string found(lua_type_name(L, -1));
    lua_pop(L, 1);
    return err(arg_error(args, n, name, fmt::format("field {} expected Color, got {}", field, found)));
  }
  auto c = read_color_table(args, n, name, lua_gettop(L));
  lua_pop(L, 1);
  if (!c) return err(c.error());
  return std::optional<render::Rgba>(*c);
}

ArgResult<render::Rgba> read_options_tint(const CallArgs& args, int n, int opts) {
  lua_State* L = args.lua();
  raw_field(L, opts, "tint");
  std::optional<Detail<render::Rgba>> packed = read_packed_color(L, -1, "tint");
  lua_pop(L, 1);
  if (packed) {
    if (!*packed) return err(arg_error(args, n, "opts", packed->error()));
    return **packed;
  }
  auto c = field_opt_color(args, n, "opts", opts, "tint");
  if (!c) return err(c.error());
  return c->value_or(render::Rgba{1, 1, 1, 1});
}

SpriteItemKeys sprite_item_keys(lua_State* L) {
  SpriteItemKeys keys{lua_gettop(L) + 1};
  for (const char* k : {"x", "y", "w", "h", "rotation", "anchor", "cell", "tint", "r", "g", "b", "a"}) lua_pushstring(L, k);
  // A run of items with their tints, then an item's values and a tint's four channels go above the
  // keys; the room is made once here.
  if (!lua_checkstack(L, 2 * kItemRun + kSpriteItemKeys + kTintKeys + 2))
    luaL_error(L, "too many nested values to read the batch");
  return keys;
}

int item_field(lua_State* L, int item, int key) {
  lua_pushvalue(L, key);
  return lua_rawget(L, item);
}

Detail<double> item_number_field(lua_State* L, int item, int key, std::optional<double> fallback) {
  int t = item_field(L, item, key);
  if (t == LUA_TNUMBER || (t == LUA_TNIL && fallback)) {
    double v = t == LUA_TNUMBER ? lua_tonumber(L, -1) : *fallback;
    lua_pop(L, 1);
    return v;
  }
  std::string detail = fmt::format("field {} expected number, got {}", lua_tostring(L, key), lua_type_name(L, -1));
  lua_pop(L, 1);
  return err(std::move(detail));
}

namespace {

// The detail of a tint table's first wrong channel, from the channels' types (values at top + 1..).
[[gnu::cold]] std::string tint_channel_detail(lua_State* L, const int (&types)[kTintKeys], int top) {
  for (int i : {3, 0, 1, 2}) {  // a colour is read alpha first, as every colour reader does
    if (types[i] != LUA_TNUMBER && !(types[i] == LUA_TNIL && i == 3))
      return fmt::format("field tint.{} expected number, got {}", "rgba"[i], lua_type_name(L, top + 1 + i));
  }
  return {};
}

// {r, g, b, a = 1} read raw through the batch's channel names into `c`: none, or the detail "field
// tint.{} expected number, got {}". The channel values are pushed at top + 1..top + 4, `top` being the
// stack's top; the caller drops them. The four lookups come first and the four values after them, so
// that no lookup waits on the value before it.
inline std::optional<std::string> read_tint_table(lua_State* L, const SpriteItemKeys& keys, int table, int top,
                                                  render::Rgba& c) {
  int types[kTintKeys];
  lua_pushvalue(L, keys.channel(0));
  types[0] = lua_rawget(L, table);
  lua_pushvalue(L, keys.channel(1));
  types[1] = lua_rawget(L, table);
  lua_pushvalue(L, keys.channel(2));
  types[2] = lua_rawget(L, table);
  lua_pushvalue(L, keys.channel(3));
  types[3] = lua_rawget(L, table);
  if (types[0] != LUA_TNUMBER || types[1] != LUA_TNUMBER || types[2] != LUA_TNUMBER ||
      (types[3] != LUA_TNUMBER && types[3] != LUA_TNIL))
    return tint_channel_detail(L, types, top);
  c[0] = static_cast<float>(lua_tonumberx(L, top + 1, nullptr));
  c[1] = static_cast<float>(lua_tonumberx(L, top + 2, nullptr));
  c[2] = static_cast<float>(lua_tonumberx(L, top + 3, nullptr));
  c[3] = types[3] == LUA_TNUMBER ? static_cast<float>(lua_tonumberx(L, top + 4, nullptr)) : 1.0f;
  return std::nullopt;
}

// The anchor's value by its type, comparing the string's bytes: a string that decodes to "topleft" or
// "center" is those bytes, as no replaced byte can be part of either word.
Detail<bool> read_item_anchor(lua_State* L, int index, int type) {
  if (type == LUA_TNIL) return false;
  if (type == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    std::string_view v(s, len);
    if (v == "topleft") return false;
    if (v == "center") return true;
  }
  return read_anchor(L, index);  // the message
}

}  // namespace

std::optional<std::string> read_sprite_item(lua_State* L, SpriteItemKeys& keys, int item, const ItemTint& tint,
                                            int base, std::optional<uint32_t> cells, double default_w,
                                            double default_h, bool additive, SpriteDraw& d) {
  // The fields are pushed once, in key order (cell only with a grid), read in place and dropped
  // together at the end: a batch reads thousands of items a frame. sprite_item_keys made the room.
  struct Drop {
    lua_State* L;
    int top;
    ~Drop() { lua_settop(L, top); }
  } drop{L, base};
  int fields = cells ? 7 : 6;  // x, y, w, h, rotation, anchor, then cell
  int types[7];
  for (int i = 0; i < fields; ++i) {
    lua_pushvalue(L, keys.first + i);
    types[i] = lua_rawget(L, item);
  }
  auto value = [&](int key) { return base + 1 + (key - keys.first); };
  auto type = [&](int key) { return types[key - keys.first]; };
  d.additive = additive;
  d.grid.reset();
  struct Field {
    int key;
    double* out;
    std::optional<double> fallback;
  } number_fields[] = {{keys.x(), &d.x, std::nullopt},
                       {keys.y(), &d.y, std::nullopt},
                       {keys.w(), &d.w, default_w},
                       {keys.h(), &d.h, default_h},
                       {keys.rotation(), &d.rotation, 0.0}};
  for (const Field& f : number_fields) {
    int t = type(f.key);
    if (t == LUA_TNUMBER) {
      *f.out = lua_tonumberx(L, value(f.key), nullptr);
    } else if (t == LUA_TNIL && f.fallback) {
      *f.out = *f.fallback;
    } else {
      return fmt::format("field {} expected number, got {}", lua_tostring(L, f.key), lua_type_name(L, value(f.key)));
    }
  }
  if (cells) {
    int t = type(keys.cell());
    if (t != LUA_TNUMBER && t != LUA_TNIL)
      return fmt::format("field cell expected number, got {}", lua_type_name(L, value(keys.cell())));
    auto checked = check_cell_index(*cells, t == LUA_TNUMBER ? lua_tonumber(L, value(keys.cell())) : 0.0);
    if (!checked) return "field " + checked.error();
    d.grid = SpriteGrid{*cells, *checked};
  }
  if (tint.type == LUA_TTABLE) {
    if (tint.table != keys.last_tint) {
      if (auto e = read_tint_table(L, keys, tint.index, base + fields, keys.last_tint_color)) {
        keys.last_tint = nullptr;
        return e;
      }
      keys.last_tint = tint.table;
      keys.last_tint_bytes = unorm8x4_from_f32(keys.last_tint_color);  // pack_rgba8, inline
    }
    d.tint = keys.last_tint_color;
    d.tint_bytes = keys.last_tint_bytes;  // packed once per table, as pushing the sprite would
  } else if (tint.type == LUA_TNUMBER) {
    auto v = *read_packed_value(L, tint.index, "tint");
    if (!v) return v.error();
    d.tint = unpack(*v);
    d.tint_bytes = render::Rgba8{static_cast<uint8_t>(*v >> 24), static_cast<uint8_t>(*v >> 16),
                                 static_cast<uint8_t>(*v >> 8), static_cast<uint8_t>(*v)};
  } else if (tint.type != LUA_TNIL) {
    return packed_color_detail("tint", lua_type_name(L, tint.index));
  } else {
    d.tint = {1, 1, 1, 1};
    d.tint_bytes = render::opaque_white8;  // white packed, without the per-channel rounding
  }
  auto centre = read_item_anchor(L, value(keys.anchor()), type(keys.anchor()));
  if (!centre) return centre.error();
  d.centre = *centre;
  return std::nullopt;
}

CellUv cell_uv(uint32_t cells, uint32_t cell) {
  float s = 1.0f / static_cast<float>(cells);
  return {{static_cast<float>(cell % cells) * s, static_cast<float>(cell / cells) * s}, {s, s}};
}

}  // namespace quarlo::script
