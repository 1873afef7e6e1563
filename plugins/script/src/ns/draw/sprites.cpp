// sprites.cpp: quarlo.draw.sprite and quarlo.draw.sprites.
//
// A batch is checked item by item while it draws; the first wrong item cuts the frame's sprite list
// and the draw records back to where the batch began, so a wrong batch leaves nothing. A texture still
// loading is drawn white at 16 x 16 (placeholder) unless the call asked for placeholder = false; a
// failed texture is never skipped.
#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>

#include "ns/assets/assets.h"
#include "ns/draw/draw.h"
#include "ns/draw/draw_calls.h"
#include "ns/draw/draw_options.h"

namespace quarlo::script {
namespace {

// (w, h) of a sprite without its own size: the texture's cell, or 16 x 16 while it is not ready.
std::pair<double, double> default_sprite_size(const ReadyTexture& t, std::optional<uint32_t> cells) {
  if (!t.size) return {16, 16};
  double d = cells ? static_cast<double>(*cells) : 1.0;
  return {t.size->first / d, t.size->second / d};
}

void push_sprite_draw(ScriptState& s, uint32_t asset, TextureId texture, const SpriteDraw& d) {
  record_drawn(s.draw.drawn, [&] {
    return DrawnSprite{s.draw.draw_camera, d.grid ? std::optional<uint32_t>(d.grid->cell) : std::nullopt, asset,
                       d.x, d.y, d.w, d.h, d.tint, d.rotation};
  });
  render::SpriteParams p;
  if (d.grid) {
    CellUv uv = cell_uv(d.grid->cells, d.grid->cell);
    p.uv_origin = uv.origin;
    p.uv_size = uv.size;
  }
  p.tint = d.tint_bytes ? *d.tint_bytes : pack_rgba8(d.tint);
  p.rotation = static_cast<float>(d.rotation);
  p.transformed = screen_space_flag(s);
  p.additive = d.additive ? 1 : 0;
  double x = d.centre ? d.x - d.w / 2 : d.x, y = d.centre ? d.y - d.h / 2 : d.y;
  s.draw.frame.push_sprite(texture.index, texture.generation, static_cast<float>(x), static_cast<float>(y),
                           static_cast<float>(d.w), static_cast<float>(d.h), p);
}

// Pushes items first..first + count - 1 of the batch from stack index `run` on, each followed by its
// tint (nil for an item that is not a table), and notes their types. A tint table's memory is asked
// for here, before any item of the run is read: tables made anew each frame lie anywhere in the heap,
// and a run's tables then arrive together instead of one cache miss after another. A colour table and
// its four entries are most often allocated one after the other, so the 160 bytes from the table on
// are asked for (a hint only: nothing there is read). Raw reads run no script code, so reading ahead
// changes nothing a game can see; the items are still checked in order.
void fetch_item_run(lua_State* L, const SpriteItemKeys& keys, int batch, lua_Unsigned first, int count, int run,
                    int* types, ItemTint* tints) {
  for (int j = 0; j < count; ++j) {
    types[j] = lua_rawgeti(L, batch, static_cast<lua_Integer>(first + j));
    ItemTint& tint = tints[j];
    tint.index = run + 2 * j + 1;
    tint.table = nullptr;
    if (types[j] != LUA_TTABLE) {
      lua_pushnil(L);
      tint.type = LUA_TNIL;
      continue;
    }
    lua_pushvalue(L, keys.tint());
    tint.type = lua_rawget(L, tint.index - 1);
    if (tint.type == LUA_TTABLE) {
      tint.table = lua_topointer(L, tint.index);
      const char* at = static_cast<const char*>(tint.table);
      __builtin_prefetch(at);
      __builtin_prefetch(at + 64);
      __builtin_prefetch(at + 128);
      __builtin_prefetch(at + 159);
    }
  }
}

}  // namespace

ArgResult<int> draw_sprite(lua_State* L) {
  CallArgs args(L, "quarlo.draw.sprite");
  auto t = arg_texture(args, 1, "t");
  if (!t) return err(t.error());
  auto x = arg_number(args, 2, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 3, "y");
  if (!y) return err(y.error());
  auto opts = arg_opt_table(args, 4, "opts");
  if (!opts) return err(opts.error());
  std::optional<SpriteGrid> grid;
  if (*opts) {
    auto g = read_sprite_cell(args, 4, **opts);
    if (!g) return err(g.error());
    grid = *g;
  }
  ReadyTexture texture = ready_texture(script_state(L).assets, *t);
  auto [dw, dh] = default_sprite_size(texture, grid ? std::optional<uint32_t>(grid->cells) : std::nullopt);
  SpriteDraw d;
  d.x = *x;
  d.y = *y;
  d.w = dw;
  d.h = dh;
  d.grid = grid;
  bool placeholder = true;
  if (*opts) {
    int o = **opts;
    auto w = raw_opt_number(args, 4, o, "w", dw);
    if (!w) return err(w.error());
    auto h = raw_opt_number(args, 4, o, "h", dh);
    if (!h) return err(h.error());
    auto rotation = raw_opt_number(args, 4, o, "rotation", 0);
    if (!rotation) return err(rotation.error());
    auto tint = read_options_tint(args, 4, o);
    if (!tint) return err(tint.error());
    auto ph = read_placeholder(args, 4, o);
    if (!ph) return err(ph.error());
    raw_field(L, o, "anchor");
    auto centre = read_anchor(L, -1);
    lua_pop(L, 1);
    if (!centre) return err(arg_error(args, 4, "opts", centre.error()));
    auto additive = read_blend_2d(args, 4, o);
    if (!additive) return err(additive.error());
    d.w = *w;
    d.h = *h;
    d.rotation = *rotation;
    d.tint = *tint;
    d.centre = *centre;
    d.additive = *additive;
    placeholder = *ph;
  }
  ScriptState& s = script_state(L);
  if (!placeholder && texture_is_loading(s.assets, *t)) return 0;
  size_t first = s.draw.frame.sprite_count();
  push_sprite_draw(s, *t, texture.id, d);
  apply_view_to_new_draws(s, first);
  return 0;
}

ArgResult<int> draw_sprites(lua_State* L) {
  CallArgs args(L, "quarlo.draw.sprites");
  auto t = arg_texture(args, 1, "t");
  if (!t) return err(t.error());
  auto batch_arg = arg_table(args, 2, "batch");
  if (!batch_arg) return err(batch_arg.error());
  int batch = *batch_arg;
  auto opts = arg_opt_table(args, 3, "opts");
  if (!opts) return err(opts.error());
  std::optional<uint32_t> cells;
  bool placeholder = true, additive = false;
  if (*opts) {
    auto c = read_cells_field(args, 3, **opts);
    if (!c) return err(c.error());
    auto ph = read_placeholder(args, 3, **opts);
    if (!ph) return err(ph.error());
    auto a = read_blend_2d(args, 3, **opts);
    if (!a) return err(a.error());
    cells = *c;
    placeholder = *ph;
    additive = *a;
  }
  ReadyTexture texture;
  {
    const ScriptState& s = script_state(L);
    if (!placeholder && texture_is_loading(s.assets, *t)) return 0;
    texture = ready_texture(s.assets, *t);
  }
  auto [dw, dh] = default_sprite_size(texture, cells);
  SpriteItemKeys keys = sprite_item_keys(L);
  ScriptState& s = script_state(L);
  size_t first = s.draw.frame.sprite_count();
  size_t drawn_first = s.draw.drawn ? s.draw.drawn->size() : 0;
  lua_Unsigned n = lua_rawlen(L, batch);
  // Room for the batch up front, capped: a long table of wrong items fails at its first one.
  s.draw.frame.reserve_sprites(static_cast<size_t>(std::min<lua_Unsigned>(n, 65536)));
  int run = lua_gettop(L) + 1;  // a run's items and their tints sit here, above the keys
  int types[kItemRun];
  ItemTint tints[kItemRun];
  SpriteDraw d;  // every item's fields are read into this one record
  for (lua_Unsigned i = 1; i <= n; i += kItemRun) {
    int count = static_cast<int>(std::min<lua_Unsigned>(kItemRun, n - i + 1));
    fetch_item_run(L, keys, batch, i, count, run, types, tints);
    for (int j = 0; j < count; ++j) {
      int item = run + 2 * j, top = run + 2 * count - 1;
      std::optional<std::string> failed =
          types[j] == LUA_TTABLE ? read_sprite_item(L, keys, item, tints[j], top, cells, dw, dh, additive, d)
                                 : fmt::format("expected SpriteItem, got {}", lua_type_name(L, item));
      if (failed) {
        lua_settop(L, run - 1);
        cut_back_draws(s, first, drawn_first);
        return err(arg_error(args, 2, "batch", fmt::format("item {} {}", i + j, *failed)));
      }
      push_sprite_draw(s, *t, texture.id, d);
    }
    lua_settop(L, run - 1);
  }
  apply_view_to_new_draws(s, first);
  return 0;
}

}  // namespace quarlo::script
