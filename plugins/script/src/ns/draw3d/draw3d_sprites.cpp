// draw3d_sprites.cpp: the 3D sprite and decal calls. Every option and item field is read raw through
// field-name strings pushed once per call, so no script code runs while the state is borrowed. Fields
// are read first and ranges tested when the record is built; a single call appends nothing on an
// error, a batch truncates the frame's list (and the view notes) back to where it started.
#include "ns/draw3d/draw3d_sprites.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>

#include <lua.hpp>
#include "binding.h"
#include "errors.h"
#include "ns/assets/assets.h"
#include "ns/draw3d/draw3d.h"
#include "ns/material/material.h"
#include "quarlo/core/check.h"
#include "quarlo/core/utf8.h"
#include "quarlo/render/options.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

// ORDER: the field names of options and items, pushed in this order by FieldNames.
enum Field { kX, kY, kZ, kNx, kNy, kNz, kW, kH, kTint, kCells, kCell, kRotations, kAngle, kEmissive, kLight, kId,
             // kX to kZ and kNx to kNz must stay next to each other, because read_item_position
             // reaches the second and third by adding 1 and 2. kFieldCount stays last, so that it
             // equals the number of names.
             kBlend, kFieldCount };
// Indexed by Field, so both lists must change together. A name out of place would read the wrong
// field and also show up in its error text.
constexpr const char* kFieldNames[kFieldCount] = {"x",     "y",    "z",         "nx",    "ny",       "nz",
                                                  "w",     "h",    "tint",      "cells", "cell",     "rotations",
                                                  "angle", "emissive", "light", "id",    "blend"};

// The names as Lua strings on the stack for the whole call.
struct FieldNames {
  lua_State* L;
  int first;
  explicit FieldNames(lua_State* l) : L(l), first(lua_gettop(l) + 1) {
    // Asks for the names plus 8 more slots for the values, items and channels pushed while
    // reading. Deeper nesting in the readers would need a larger margin.
    QUARLO_CHECK(lua_checkstack(L, kFieldCount + 8), "room on the Lua stack for the field names");
    for (const char* n : kFieldNames) lua_pushstring(L, n);
  }
  // Pushes table[field] read raw; its type.
  int push(int table, Field f) const {
    // Copies the name to the top, and the raw get replaces it with the value, so the net effect is
    // one pushed value for the caller to pop. `table` must be absolute, since the copy shifts
    // relative indices.
    lua_pushvalue(L, first + f);
    return lua_rawget(L, table);
  }
};

using Text = Result<void, std::string>;
// The error is only the text about the field; the entry functions add the call and argument
// through arg_error. This lets single calls and batch items share the same readers.
template <class T>
using TextResult = Result<T, std::string>;

// Numbers stay doubles until the ranges are tested, so messages show what the script wrote. The
// empty optionals matter: without h the height follows the texture, and without blend a billboard
// and a decal each pick their own default.
struct Sprite3dParams {
  std::optional<double> h;   // none: w times the texture's aspect
  std::optional<int64_t> id;
  double w = 1;
  render::Rgba tint = {1, 1, 1, 1};  // linear
  double cells = 1, cell = 0, rotations = 1, angle = 0, emissive = 0, light = 1;
  std::optional<render::SpriteBlend3d> blend;
};

Sprite3dParams sprite3d_defaults(double w) {
  Sprite3dParams p;
  p.w = w;
  return p;
}

// The number at the stack top, of the given type, popped: an integer, or a finite float; else the
// error text.
TextResult<double> finite_top(lua_State* L, int type, const char* name, std::optional<double> fallback) {
  // `type` must be the type of the value now on top. NaN and the infinities fall through to the
  // error and read "got number". Every path pops exactly one value.
  if (type == LUA_TNUMBER) {
    double v = lua_tonumber(L, -1);  // an integer as a double, as the cast would make it
    if (std::isfinite(v)) {
      lua_pop(L, 1);
      return v;
    }
  } else if (type == LUA_TNIL && fallback) {
    lua_pop(L, 1);
    return *fallback;
  }
  std::string got(lua_type_name(L, -1));
  lua_pop(L, 1);
  return err(fmt::format("field {} expected number, got {}", name, got));
}

// `table` must be an absolute index, as FieldNames::push needs. With no fallback a nil becomes an
// error, which makes the field required.
TextResult<double> read_finite_field(const FieldNames& names, int table, Field f, std::optional<double> fallback) {
  return finite_top(names.L, names.push(table, f), kFieldNames[f], fallback);
}

constexpr const char* kTintKinds = "a Color or an integer 0x00000000..0xffffffff";

TextResult<float> read_tint_channel(lua_State* L, int table, const char* name, std::optional<float> fallback) {
  lua_pushstring(L, name);
  lua_rawget(L, table);
  std::optional<float> v;
  // No range test here: a channel of 2 is accepted and clamped to 1 at the end of
  // read_sprite3d_tint.
  if (lua_type(L, -1) == LUA_TNUMBER) v = static_cast<float>(lua_tonumber(L, -1));
  bool nil = lua_isnil(L, -1);
  std::string got(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (v) return *v;
  if (nil && fallback) return *fallback;
  return err(fmt::format("field tint.{} expected number, got {}", name, got));
}

// The tint at the stack top, popped; none for nil.
TextResult<std::optional<render::Rgba>> read_sprite3d_tint(lua_State* L) {
  int at = lua_gettop(L);
  render::Rgba c;
  if (lua_isnil(L, at)) {
    lua_pop(L, 1);
    return std::optional<render::Rgba>();
  }
  if (lua_type(L, at) == LUA_TNUMBER) {
    double v = lua_tonumber(L, at);
    lua_pop(L, 1);
    // Checked as a double, before the cast to uint32_t, for which a value out of range would be
    // undefined. NaN fails the comparisons, and 1.5 fails the floor test.
    if (!(v >= 0 && v <= 4294967295.0 && std::floor(v) == v))
      return err(fmt::format("field tint expected {}, got {}", kTintKinds, float_text(v)));
    auto packed = static_cast<uint32_t>(v);
    // Red is the highest byte and alpha the lowest: 0xff800040 gives r 255/255, g 128/255, b 0 and
    // a 64/255.
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>((packed >> (24 - 8 * i)) & 0xFF) / 255.0f;
  } else if (lua_istable(L, at)) {
    const char* channels[4] = {"r", "g", "b", "a"};
    for (int i : {3, 0, 1, 2}) {  // alpha first, as every colour reader reads
      // Only alpha may be left out, and then counts as 1; a missing r, g or b is an error.
      auto ch = read_tint_channel(L, at, channels[i], i == 3 ? std::optional<float>(1.0f) : std::nullopt);
      if (!ch) {
        lua_pop(L, 1);
        return err(ch.error());
      }
      c[i] = *ch;
    }
    lua_pop(L, 1);
  } else {
    std::string got(lua_type_name(L, at));
    lua_pop(L, 1);
    return err(fmt::format("field tint expected {}, got {}", kTintKinds, got));
  }
  // Packed integers and Color tables both end here, so both are taken as sRGB. Alpha is coverage
  // rather than light, so it is clamped but not converted.
  return std::optional<render::Rgba>(
      render::Rgba{srgb_to_linear(c[0]), srgb_to_linear(c[1]), srgb_to_linear(c[2]), std::clamp(c[3], 0.0f, 1.0f)});
}

Text read_id(const FieldNames& names, int table, Sprite3dParams& p) {
  lua_State* L = names.L;
  int type = names.push(table, kId);
  std::string bad;
  // A Lua integer is taken as it is, without a trip through double, which would round large ids.
  if (type == LUA_TNUMBER && lua_isinteger(L, -1)) {
    p.id = lua_tointeger(L, -1);
  } else if (type == LUA_TNUMBER) {
    double v = lua_tonumber(L, -1);
    // A float must be whole and below 2^53 in size, where doubles still hold every integer: 3.0
    // becomes 3, while 2.5, NaN and the infinities are refused.
    if (std::floor(v) == v && std::abs(v) < 9007199254740992.0) p.id = static_cast<int64_t>(v);
    else bad = float_text(v);
  } else if (type != LUA_TNIL) {
    bad = lua_type_name(L, -1);
  }
  // A nil leaves p.id as it was, so a batch item without its own id takes the one from opts.
  lua_pop(L, 1);
  if (!bad.empty()) return err(fmt::format("field id expected an integer, got {}", bad));
  return {};
}

constexpr const char* kBlendNames = "\"cutout\", \"alpha\" or \"add\"";

Text read_blend(const FieldNames& names, int table, Sprite3dParams& p) {
  lua_State* L = names.L;
  names.push(table, kBlend);
  std::string bad;
  if (lua_type(L, -1) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // Decoding replaces malformed bytes, so the text quoted in the error is valid UTF-8 whatever
    // bytes the script passed.
    std::string text = utf8::decode_lossy({reinterpret_cast<const uint8_t*>(s), n});
    if (auto b = render::parse<render::SpriteBlend3d>(text)) p.blend = *b;
    else bad = fmt::format("\"{}\"", text);
  } else if (lua_type(L, -1) == LUA_TNUMBER) {
    bad = float_text(lua_tonumber(L, -1));
  } else if (!lua_isnil(L, -1)) {
    bad = lua_type_name(L, -1);
  }
  lua_pop(L, 1);
  if (!bad.empty()) return err(fmt::format("field blend expected {}, got {}", kBlendNames, bad));
  return {};
}

// The table's fields over those already in p (the defaults, or a batch's opts); an item never changes
// cells, rotations or blend. On an error p is partly read.
Text read_sprite3d_opts(const FieldNames& names, int table, bool item, Sprite3dParams& p) {
  auto number = [&](Field f, double& into) -> Text {
    // The current value serves as the fallback, so a nil field keeps what p already holds. That is
    // how an item's fields lie over the batch's opts, and opts over the defaults.
    auto v = read_finite_field(names, table, f, into);
    if (!v) return err(v.error());
    into = *v;
    return {};
  };
  if (Text t = number(kW, p.w); !t) return err(t.error());
  // h is read apart from the other numbers because a nil must leave it as it was, possibly empty,
  // and it has no number to fall back on.
  if (int type = names.push(table, kH); type != LUA_TNIL) {
    auto h = finite_top(names.L, type, "h", std::nullopt);
    if (!h) return err(h.error());
    p.h = *h;
  } else {
    lua_pop(names.L, 1);
  }
  // The value pushed here is popped by read_sprite3d_tint on every path, errors included, so there
  // is no pop at this level.
  names.push(table, kTint);
  auto tint = read_sprite3d_tint(names.L);
  if (!tint) return err(tint.error());
  if (*tint) p.tint = **tint;
  for (auto [f, into] : {std::pair{kCell, &p.cell}, {kAngle, &p.angle}, {kEmissive, &p.emissive}, {kLight, &p.light}})
    if (Text t = number(f, *into); !t) return err(t.error());
  if (Text t = read_id(names, table, p); !t) return err(t.error());
  // For an item these three fields are not even looked up, so a wrong value in one of them raises
  // no error.
  if (!item) {
    if (Text t = number(kCells, p.cells); !t) return err(t.error());
    if (Text t = number(kRotations, p.rotations); !t) return err(t.error());
    if (Text t = read_blend(names, table, p); !t) return err(t.error());
  }
  return {};
}

// True for the infinities as well, so each caller also needs an upper bound.
bool whole(double v) { return std::floor(v) == v; }

struct Grid {
  uint32_t cells, cell, rotations;
};

TextResult<Grid> read_sprite3d_grid(const Sprite3dParams& p, double rotations) {
  // cells counts one side of the square grid. With at most 65535 a side the total is 4294836225,
  // so the cell index still fits in uint32_t.
  if (!(whole(p.cells) && p.cells >= 1 && p.cells <= 65535))
    return err(fmt::format("field cells expected an integer >= 1, got {}", float_text(p.cells)));
  if (rotations != 1 && rotations != 8)
    return err(fmt::format("field rotations expected 1 or 8, got {}", float_text(rotations)));
  // Only 8 rotations can fail here: 2 cells a side make 4, which is too few, and 3 make 9.
  if (rotations > p.cells * p.cells)
    return err(fmt::format("field rotations = 8 needs a grid of at least 8 cells (cells >= 3), got cells = {}",
                           float_text(p.cells)));
  // The rotations take consecutive cells starting at `cell`, so the start must leave room for
  // them. With cells = 4 and one rotation the range is 0..15; with cells = 3 and 8 rotations it is
  // 0..1.
  double last = p.cells * p.cells - rotations;
  if (!(whole(p.cell) && p.cell >= 0 && p.cell <= last)) {
    std::string what = rotations == 1 ? fmt::format("cell expected an integer in 0..{}", float_text(last))
                                      : fmt::format("cell expected an integer in 0..{} (8 rotations from it in {} x {} cells)",
                                                    float_text(last), float_text(p.cells), float_text(p.cells));
    return err(fmt::format("field {}, got {}", what, float_text(p.cell)));
  }
  return Grid{static_cast<uint32_t>(p.cells), static_cast<uint32_t>(p.cell), static_cast<uint32_t>(rotations)};
}

TextResult<std::pair<float, float>> read_positive_size(const Sprite3dParams& p,
                                                       const std::optional<std::pair<uint32_t, uint32_t>>& size) {
  // Height over width, so w = 2 with a 64 x 32 texture gives h = 1. Until the size is known the
  // ratio is 1, which draws a square unless h is given.
  double aspect = size && size->first > 0 && size->second > 0
                      ? static_cast<double>(size->second) / static_cast<double>(size->first)
                      : 1.0;
  double h = p.h ? *p.h : p.w * aspect;
  // h is tested after it is derived, so a bad w is reported first, under its own name.
  for (auto [name, v] : {std::pair{"w", p.w}, {"h", h}})
    if (!(std::isfinite(v) && v > 0)) return err(fmt::format("field {} expected a number > 0, got {}", name, float_text(v)));
  return std::pair{static_cast<float>(p.w), static_cast<float>(h)};
}

// Tests emissive as well, although only light is returned; build_billboard relies on this when it
// copies p.emissive.
TextResult<float> read_sprite3d_light(const Sprite3dParams& p) {
  if (!(p.light >= 0 && p.light <= 1)) return err(fmt::format("field light expected 0..1, got {}", float_text(p.light)));
  if (!(std::isfinite(p.emissive) && p.emissive >= 0))
    return err(fmt::format("field emissive expected a number >= 0, got {}", float_text(p.emissive)));
  return static_cast<float>(p.light);
}

// The texture the call draws with: the renderer's id once loaded, with its pixel size.
struct Ready {
  TextureHandle id;
  std::optional<std::pair<uint32_t, uint32_t>> size;
};

// All three checks come before the record is filled, so a caller gets either a complete billboard
// or an error text and can append without further tests.
TextResult<render::Billboard> build_billboard(const Ready& t, math::Vec3 at, const Sprite3dParams& p) {
  auto grid = read_sprite3d_grid(p, p.rotations);
  if (!grid) return err(grid.error());
  auto size = read_positive_size(p, t.size);
  if (!size) return err(size.error());
  auto light = read_sprite3d_light(p);
  if (!light) return err(light.error());
  render::Billboard b;
  b.texture = t.id;
  b.x = at.x, b.y = at.y, b.z = at.z;
  b.w = size->first, b.h = size->second;
  b.cells = grid->cells, b.cell = grid->cell, b.rotations = grid->rotations;
  b.angle = static_cast<float>(p.angle);
  b.tint = p.tint;
  b.emissive = static_cast<float>(p.emissive);
  b.light = *light;
  // Cutout applies when neither the call's opts nor the batch's named a blend.
  b.blend = static_cast<uint8_t>(p.blend.value_or(render::SpriteBlend3d::Cutout));
  return b;
}

TextResult<render::Decal> build_decal(const Ready& t, math::Vec3 at, math::Vec3 n, const Sprite3dParams& p) {
  // One rotation is passed in place of p.rotations, so a decal may use any cell of its grid and a
  // rotations option has no effect on it.
  auto grid = read_sprite3d_grid(p, 1);
  if (!grid) return err(grid.error());
  auto size = read_positive_size(p, t.size);
  if (!size) return err(size.error());
  auto light = read_sprite3d_light(p);
  if (!light) return err(light.error());
  render::Decal d;
  d.texture = t.id;
  d.x = at.x, d.y = at.y, d.z = at.z;
  d.nx = n.x, d.ny = n.y, d.nz = n.z;
  d.angle = static_cast<float>(p.angle);
  d.w = size->first, d.h = size->second;
  d.cells = grid->cells, d.cell = grid->cell;
  d.tint = p.tint;
  d.light = *light;
  // An empty blend compares unequal to Add, so a decal without one, or with cutout, becomes Alpha.
  bool add = p.blend == render::SpriteBlend3d::Add;
  d.blend = static_cast<uint8_t>(add ? render::SpriteBlend3d::Add : render::SpriteBlend3d::Alpha);
  return d;
}

// Argument n as a Material or Texture, reduced to its albedo, and that texture's readiness.
ArgResult<uint32_t> arg_material_albedo(const CallArgs& args, int n, std::string_view name) {
  Result<Material, std::string_view> m = read_material_or_texture(args.lua(), arg_value(args, n));
  if (!m) return err(arg_error(args, n, name, fmt::format("expected Material or Texture, got {}", m.error())));
  return material_albedo(*m);
}

Ready ready_of(const ScriptState& s, uint32_t texture) {
  ReadyTexture r = ready_texture(s.assets, texture);
  return {TextureHandle{r.id.index, r.id.generation}, r.size};
}

void push_sprite3d(ScriptState& s, render::Billboard b, std::optional<int64_t> id) {
  render::World3dFrame& f = s.draw.frame.world3d;
  if (id) {
    b.held_view = s.sprite_views.last_view(*id);
    // The note must come before the push: the list's size is then the index this billboard is
    // about to take, and the batch's truncate relies on notes and billboards sharing indices.
    s.sprite_views.note(f.billboards.size(), *id);
  }
  f.push_billboard(b);
}

// Three numbers as read, before they become f32 in a record.
struct Triple {
  double x = 0, y = 0, z = 0;
  bool zero() const { return x == 0 && y == 0 && z == 0; }  // -0 counts as 0, NaN does not
  math::Vec3 f32() const { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }
};

TextResult<Triple> read_item_position(const FieldNames& names, int item, Field first) {
  Triple t;
  double* out[3] = {&t.x, &t.y, &t.z};
  for (int i = 0; i < 3; ++i) {
    // `first` is kX for a position or kNx for a normal; the next two fields follow it in the enum.
    // There is no fallback, so all three are required.
    auto f = read_finite_field(names, item, static_cast<Field>(first + i), std::nullopt);
    if (!f) return err(f.error());
    *out[i] = *f;
  }
  return t;
}

ArgResult<Triple> arg_position(const CallArgs& args, int first, const char* const names[3]) {
  Triple t;
  double* out[3] = {&t.x, &t.y, &t.z};
  for (int i = 0; i < 3; ++i) {
    auto n = arg_number(args, first + i, names[i]);
    if (!n) return err(n.error());
    *out[i] = *n;
  }
  return t;
}

constexpr const char* kXyz[3] = {"x", "y", "z"};
constexpr const char* kNormal[3] = {"nx", "ny", "nz"};

ArgResult<int> sprite(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.sprite");
  auto t = arg_material_albedo(args, 1, "t");
  if (!t) return err(t.error());
  auto at = arg_position(args, 2, kXyz);
  if (!at) return err(at.error());
  auto opts = arg_opt_table(args, 5, "opts");
  if (!opts) return err(opts.error());
  FieldNames names(L);
  ScriptState& s = script_state(L);
  Ready ready = ready_of(s, *t);
  Sprite3dParams p = sprite3d_defaults(1);
  Text read = *opts ? read_sprite3d_opts(names, **opts, false, p) : Text();
  // A failed read is turned into a failed build, so the line below reports both kinds of error
  // against opts. With no opts table the defaults go straight to build_billboard.
  TextResult<render::Billboard> b = read ? build_billboard(ready, at->f32(), p) : TextResult<render::Billboard>(err(read.error()));
  if (!b) return err(arg_error(args, 5, "opts", b.error()));
  push_sprite3d(s, *b, p.id);
  return 0;
}

ArgResult<int> decal(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.decal");
  auto t = arg_material_albedo(args, 1, "t");
  if (!t) return err(t.error());
  auto at = arg_position(args, 2, kXyz);
  if (!at) return err(at.error());
  auto n = arg_position(args, 5, kNormal);
  if (!n) return err(n.error());
  // Tested on the numbers as read, before opts is looked at, so a zero normal is reported even
  // when opts is wrong as well.
  if (n->zero()) return err(arg_error(args, 5, "nx", "the normal (nx, ny, nz) must not be zero"));
  auto opts = arg_opt_table(args, 8, "opts");
  if (!opts) return err(opts.error());
  FieldNames names(L);
  ScriptState& s = script_state(L);
  Ready ready = ready_of(s, *t);
  // A decal is 0.25 wide unless opts or an item says otherwise, against 1 for a sprite; its height
  // then follows the texture.
  Sprite3dParams p = sprite3d_defaults(0.25);
  Text read = *opts ? read_sprite3d_opts(names, **opts, false, p) : Text();
  TextResult<render::Decal> d = read ? build_decal(ready, at->f32(), n->f32(), p) : TextResult<render::Decal>(err(read.error()));
  if (!d) return err(arg_error(args, 8, "opts", d.error()));
  s.draw.frame.world3d.push_decal(*d);
  return 0;
}

// The batch call's shared start: t, the batch table, the names and the opts read over the defaults.
struct Batch {
  uint32_t texture = 0;
  int table = 0;
  Sprite3dParams base;
};

// The names must already be on the stack, since opts is read through them. The arguments are
// checked in their order, so with several wrong the first is reported.
ArgResult<Batch> read_batch(const CallArgs& args, const FieldNames& names, double w) {
  Batch b;
  auto t = arg_material_albedo(args, 1, "t");
  if (!t) return err(t.error());
  auto table = arg_table(args, 2, "batch");
  if (!table) return err(table.error());
  auto opts = arg_opt_table(args, 3, "opts");
  if (!opts) return err(opts.error());
  b.texture = *t;
  b.table = *table;
  b.base = sprite3d_defaults(w);
  if (*opts)
    if (Text t = read_sprite3d_opts(names, **opts, false, b.base); !t) return err(arg_error(args, 3, "opts", t.error()));
  return b;
}

// Runs `item` on batch[1..n] read raw; on the first error text, `undo` runs and argument 2 is raised.
template <class Item, class Undo>
ArgResult<int> each_item(const CallArgs& args, int table, const char* expected, Item item, Undo undo) {
  lua_State* L = args.lua();
  // The length is taken once and raw. A nil inside that range is not skipped: it is not a table,
  // so it fails like any other wrong item.
  lua_Unsigned n = lua_rawlen(L, table);
  for (lua_Unsigned i = 1; i <= n; ++i) {
    lua_rawgeti(L, table, static_cast<lua_Integer>(i));
    int at = lua_gettop(L);
    Text done = lua_istable(L, at) ? item(at) : Text(err(fmt::format("expected {}, got {}", expected, lua_type_name(L, at))));
    // Drops the item and anything its reader left above it, so a long batch needs no more stack
    // than a short one.
    lua_settop(L, at - 1);
    if (!done) {
      // Items before the failing one are already in the frame's list, so undo has to remove them
      // before the error is returned.
      undo();
      return err(arg_error(args, 2, "batch", fmt::format("item {} {}", i, done.error())));
    }
  }
  return 0;
}

ArgResult<int> sprites(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.sprites");
  FieldNames names(L);
  auto batch = read_batch(args, names, 1);
  if (!batch) return err(batch.error());
  ScriptState& s = script_state(L);
  Ready ready = ready_of(s, batch->texture);
  std::vector<render::Billboard>& list = s.draw.frame.world3d.billboards;
  // The length before the batch. Undo cuts back to it, so sprites from earlier calls in the frame
  // stay.
  size_t start = list.size();
  return each_item(
      args, batch->table, "Sprite3DItem",
      [&](int item) -> Text {
        auto at = read_item_position(names, item, kX);
        if (!at) return err(at.error());
        // A fresh copy for each item: a tint or id set by one item must not carry over to the
        // next.
        Sprite3dParams p = batch->base;
        if (Text t = read_sprite3d_opts(names, item, true, p); !t) return err(t.error());
        auto b = build_billboard(ready, at->f32(), p);
        if (!b) return err(b.error());
        push_sprite3d(s, *b, p.id);
        return {};
      },
      [&] {
        // Both are cut to the same length, or notes would remain for billboards that are gone and
        // the next sprite pushed would take an index already noted.
        list.resize(start);
        s.sprite_views.truncate(start);
      });
}

ArgResult<int> decals(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.decals");
  FieldNames names(L);
  auto batch = read_batch(args, names, 0.25);
  if (!batch) return err(batch.error());
  ScriptState& s = script_state(L);
  Ready ready = ready_of(s, batch->texture);
  std::vector<render::Decal>& list = s.draw.frame.world3d.decals;
  size_t start = list.size();
  return each_item(
      args, batch->table, "DecalItem",
      [&](int item) -> Text {
        auto at = read_item_position(names, item, kX);
        if (!at) return err(at.error());
        auto n = read_item_position(names, item, kNx);
        if (!n) return err(n.error());
        // No "field" prefix, since three fields are at fault together; each_item puts the item's
        // number in front.
        if (n->zero()) return err(std::string("normal (nx, ny, nz) must not be zero"));
        Sprite3dParams p = batch->base;
        if (Text t = read_sprite3d_opts(names, item, true, p); !t) return err(t.error());
        auto d = build_decal(ready, at->f32(), n->f32(), p);
        if (!d) return err(d.error());
        s.draw.frame.world3d.push_decal(*d);
        return {};
      },
      [&] { list.resize(start); });
}

}  // namespace

// The functions above are local to this file; these wrappers give them external names and the
// plain lua_State* signature that the namespace's function table takes.
int draw3d_sprite_entry(lua_State* L) { return lua_entry<sprite>(L); }
int draw3d_sprites_entry(lua_State* L) { return lua_entry<sprites>(L); }
int draw3d_decal_entry(lua_State* L) { return lua_entry<decal>(L); }
int draw3d_decals_entry(lua_State* L) { return lua_entry<decals>(L); }

}  // namespace quarlo::script
